// One writer of the data folder in a process of its own, so that a test can
// run it under foreign_mkdir.so (another user making the folder in the moment
// before the writer's own mkdir): "pid", "lock", "control", or "log" (the
// activity log's first entry, which opens quorvex.db and quorvex.log). A
// refusal is printed as its error chain with status 1.
#include "ipc/ipc.hpp"
#include "logbook/install.hpp"
#include "logbook/log.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using quorvex_lib::Result;

int report(const Result<void>& written) {
  if (written) return 0;
  std::fputs((written.error().chain() + "\n").c_str(), stderr);
  return 1;
}

int run_writer(std::string_view writer) {
  namespace ipc = quorvex_lib::ipc;
  if (writer == "pid") return report(ipc::write_pid());
  if (writer == "control") return report(ipc::write_control({"quit", std::nullopt}));
  if (writer == "lock") {
    const auto held = ipc::hold_instance_lock();
    return report(held ? Result<void>{} : Result<void>(std::unexpected(held.error())));
  }
  if (writer == "log") {
    // Logging never fails: a refused folder shows only in what is left there.
    quorvex_lib::logbook::init_tracing();
    LOG_ERROR("quorvex_lib", "written by the data folder's writer");
    return 0;
  }
  std::fputs("usage: data_folder_writer pid|lock|control|log\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return run_writer(argc == 2 ? argv[1] : ""); }
