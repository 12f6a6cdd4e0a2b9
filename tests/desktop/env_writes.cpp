// Preloaded into the desktop program by its tests: appends one line for each
// write of the process environment to the file named by
// QUORVEX_ENV_WRITES_FILE, "<pid> <call> <name> <own threads alive>", then makes
// the write. The count comes from the program itself; -1 means it does not
// say (a process that is not the program, such as a child it spawns).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int record_fd = -1;

// Opened before main, while the process is still single-threaded.
[[gnu::constructor]] void open_record() {
  if (const char* path = std::getenv("QUORVEX_ENV_WRITES_FILE")) {
    record_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
}

int own_threads_alive() {
  using Count = int (*)() noexcept;
  const auto count = reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "quorvex_own_threads_alive"));
  return count == nullptr ? -1 : count();
}

void record(const char* call, const char* name) {
  if (record_fd < 0) return;
  if (name == nullptr) name = "-";
  const std::size_t name_length = std::strcspn(name, "=");
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%d %s %.*s %d\n", static_cast<int>(::getpid()), call,
                                   static_cast<int>(name_length), name, own_threads_alive());
  if (length > 0) (void)!::write(record_fd, line, static_cast<std::size_t>(length));
}

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
  record("setenv", name);
  return next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

int putenv(char* assignment) {
  record("putenv", assignment);
  return next<int (*)(char*)>("putenv")(assignment);
}

int unsetenv(const char* name) {
  record("unsetenv", name);
  return next<int (*)(const char*)>("unsetenv")(name);
}

int clearenv() {
  record("clearenv", nullptr);
  return next<int (*)()>("clearenv")();
}

}  // extern "C"
