// An HTTP server on 127.0.0.1 that answers every GET with 204, for scans
// whose reachability targets must never leave the machine.
#pragma once

#include <memory>
#include <string>

namespace quorvex_test {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex_test
