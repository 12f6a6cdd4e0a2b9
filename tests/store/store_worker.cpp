// A second program on the same database: runs the concurrency workload
// through its own Store and exits 0 when no operation failed.
//   store_worker DB TAG UPSERTS LIST_EDITS SLOTS
#include "platform/secret_store.hpp"
#include "support/store_workload.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The workload never changes the key; keep the real keyring out of it.
class NoKeyring final : public quorvex_lib::platform::SecretStore {
 public:
  bool available() override { return false; }
  quorvex_lib::Result<std::optional<std::string>> lookup(std::string_view) override {
    return std::optional<std::string>();
  }
  quorvex_lib::Result<void> store(std::string_view, std::string_view, std::string_view) override {
    return quorvex_lib::fail("no keyring");
  }
  quorvex_lib::Result<void> remove(std::string_view) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: store_worker DB TAG UPSERTS LIST_EDITS SLOTS\n");
    return 2;
  }
  quorvex_lib::platform::install_secret_store(std::make_unique<NoKeyring>());
  auto store = quorvex_lib::store::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "open: %s\n", store.error().chain().c_str());
    return 1;
  }
  const quorvex_test::Workload work{std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10),
                                    std::strtoul(argv[5], nullptr, 10)};
  const std::string error = quorvex_test::run_workload(**store, argv[2], work);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
