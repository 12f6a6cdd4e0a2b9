// Preloaded into the desktop program by its tests: appends one line for each
// write of the process environment to the file named by
// QUORVEX_ENV_WRITES_FILE, "<pid> <call> <name> <own threads alive> <effect>",
// around the write itself. The count comes from the program itself; -1 means
// it does not say (a process that is not the program, such as a child it
// spawns). The effect is what a getenv on another thread could have met:
// "array" when `environ` points elsewhere afterwards or holds another number
// of entries, "entry" when the same array holds another pointer in some slot,
// "none" when every pointer a reader walks is the one it was before.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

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

// Far more entries than any environment the tests give the program; a
// longer one is compared over its first slots and its length.
constexpr std::size_t kSlotsCompared = 4096;

// The environment as a reader walks it: the array, its length and the
// pointer in each slot.
struct EnvironmentView {
  char** array = nullptr;
  std::size_t length = 0;
  std::array<char*, kSlotsCompared> slots{};
};

void look_at(EnvironmentView& view) {
  view.array = environ;
  view.length = 0;
  if (view.array == nullptr) return;
  for (; view.array[view.length] != nullptr; ++view.length) {
    if (view.length < kSlotsCompared) view.slots[view.length] = view.array[view.length];
  }
}

const char* effect_between(const EnvironmentView& before, const EnvironmentView& after) {
  if (before.array != after.array || before.length != after.length) return "array";
  const std::size_t compared = before.length < kSlotsCompared ? before.length : kSlotsCompared;
  for (std::size_t slot = 0; slot < compared; ++slot) {
    if (before.slots[slot] != after.slots[slot]) return "entry";
  }
  return "none";
}

void record(const char* call, const char* name, int alive, const char* effect) {
  if (record_fd < 0) return;
  if (name == nullptr) name = "-";
  const std::size_t name_length = std::strcspn(name, "=");
  char line[512];
  const int length = std::snprintf(line, sizeof line, "%d %s %.*s %d %s\n", static_cast<int>(::getpid()), call,
                                   static_cast<int>(name_length), name, alive, effect);
  if (length > 0) (void)!::write(record_fd, line, static_cast<std::size_t>(length));
}

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

// One write at a time, so the views around one are not mixed with another's.
std::mutex writing;
EnvironmentView before_write;
EnvironmentView after_write;

// Makes the write with `write` and records it with the count of own threads
// taken before it.
template <typename Write>
int recorded(const char* call, const char* name, Write write) {
  const std::lock_guard lock(writing);
  const int alive = own_threads_alive();
  look_at(before_write);
  const int status = write();
  look_at(after_write);
  record(call, name, alive, effect_between(before_write, after_write));
  return status;
}

}  // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) {
  return recorded("setenv", name,
                  [&] { return next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite); });
}

int putenv(char* assignment) {
  return recorded("putenv", assignment, [&] { return next<int (*)(char*)>("putenv")(assignment); });
}

int unsetenv(const char* name) {
  return recorded("unsetenv", name, [&] { return next<int (*)(const char*)>("unsetenv")(name); });
}

int clearenv() {
  return recorded("clearenv", nullptr, [] { return next<int (*)()>("clearenv")(); });
}

}  // extern "C"
