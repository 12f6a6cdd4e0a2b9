// Another process holding the desktop program's instance lock, as a program
// does from its first moment on, long before it writes its pid file: a child
// that takes the lock with the program's own call and keeps it until it is
// let go. Its executable is the test's, so the pid file can never name it as
// a desktop program.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace quorvex_test {

class InstanceLockHolder {
 public:
  // Takes the lock of the data directory `data_dir`, made when missing.
  explicit InstanceLockHolder(const std::filesystem::path& data_dir);
  ~InstanceLockHolder();
  InstanceLockHolder(const InstanceLockHolder&) = delete;
  InstanceLockHolder& operator=(const InstanceLockHolder&) = delete;

  // Whether the child got the lock.
  bool held() const { return held_; }
  // Ends the child and waits for it: its lock goes with it, the file stays.
  void let_go();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the child holds on until this end is closed
  bool held_ = false;
};

}  // namespace quorvex_test
