// A server on 127.0.0.1 that takes every request and never answers it: it
// holds each connection until the client closes it. A probe of it waits for
// as long as its client lets it, so a test can stop a scan in the middle of
// a probe and see the client let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace quorvex_test {

class HoldingServer {
 public:
  HoldingServer();
  ~HoldingServer();
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  // "http://127.0.0.1:PORT/".
  std::string url() const;
  // Waits until `count` requests have come in whole (and are held); false
  // after `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until the clients have closed `count` held requests; false after
  // `limit`.
  bool wait_for_closes(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void serve();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;  // guards the two counts
  mutable std::condition_variable changed_;
  std::size_t requests_ = 0;
  std::size_t closes_ = 0;
  std::thread thread_;
};

}  // namespace quorvex_test
