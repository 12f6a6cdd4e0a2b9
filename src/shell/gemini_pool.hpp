// The blocking worker pool the Gemini commands run on: requests may take
// minutes, so they never run on the main thread. Workers are started as work
// arrives (up to a cap, then tasks queue) and stay for the life of the
// process; nothing joins them, since the program ends with _exit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvex_lib::shell {

class GeminiPool : public std::enable_shared_from_this<GeminiPool> {
 public:
  static constexpr std::size_t kMaxWorkers = 8;

  static std::shared_ptr<GeminiPool> create();

  // Queues `task`. False, with the reason in `failure`, when no worker
  // exists and none can be started.
  bool submit(std::function<void()> task, std::string& failure);

 private:
  GeminiPool() = default;
  void work();

  // Guards everything below; never held while a task runs.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace quorvex_lib::shell
