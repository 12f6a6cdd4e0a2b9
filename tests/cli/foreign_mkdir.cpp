// Preloaded into the tool by its tests: another user wins the moment between
// the tool finding no folder at QUORVEX_FOREIGN_MKDIR and making its own
// there. The tool's mkdir of that path makes the folder as uid 65534 with
// mode 0777 and then fails with EEXIST, as a mkdir that lost the race would;
// every other mkdir is the real one.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uid_t kOtherUser = 65534;

using Mkdir = int (*)(const char*, mode_t);

Mkdir real_mkdir() { return reinterpret_cast<Mkdir>(::dlsym(RTLD_NEXT, "mkdir")); }

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode) {
  const char* contested = std::getenv("QUORVEX_FOREIGN_MKDIR");
  if (contested == nullptr || std::strcmp(path, contested) != 0) return real_mkdir()(path, mode);
  if (real_mkdir()(path, 0777) != 0) return -1;
  if (::chmod(path, 0777) != 0 || ::chown(path, kOtherUser, kOtherUser) != 0) return -1;
  errno = EEXIST;
  return -1;
}
