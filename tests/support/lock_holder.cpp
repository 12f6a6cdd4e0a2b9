#include "support/lock_holder.hpp"

#include "ipc/ipc.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex_test {

InstanceLockHolder::InstanceLockHolder(const std::filesystem::path& data_dir) {
  int ready[2] = {-1, -1};
  int release[2] = {-1, -1};
  // Close-on-exec: a program the test starts later must not keep the child
  // holding on after the test lets go.
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The child's own environment: the test's keeps its data directory.
    ::setenv("QUORVEX_DATA_DIR", data_dir.c_str(), 1);
    const auto locked = quorvex_lib::ipc::hold_instance_lock();
    const char answer = locked && *locked ? 'y' : 'n';
    (void)::write(ready[1], &answer, 1);
    char byte = 0;
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork";
    ::close(ready[0]);
    return;
  }
  char answer = 0;
  held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
  ::close(ready[0]);
}

InstanceLockHolder::~InstanceLockHolder() { let_go(); }

void InstanceLockHolder::let_go() {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  held_ = false;
}

}  // namespace quorvex_test
