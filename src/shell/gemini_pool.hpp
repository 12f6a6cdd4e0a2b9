// The blocking worker pool the Gemini commands run on: requests may take
// minutes, so they never run on the main thread, and none waits for another
// (a key test while evaluations run answers at once). Workers are started as
// work arrives, one per task in flight up to a cap well beyond what a page
// asks for at once (then tasks queue), and stay for the life of the process;
// nothing joins them, since the program ends with _exit.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "shell/window_shell.hpp"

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
  static constexpr std::size_t kMaxWorkers = 64;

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

// A Gemini command's work: the agent call and its answer.
using GeminiWork = std::function<Result<json::Json>()>;

// Runs `work` on the pool and posts its answer to the main thread, where
// `reply` gets it. Work that throws answers "Gemini task failed: " and what
// it threw; so does work for which no worker can be started.
void answer_on_pool(GeminiPool& pool, std::shared_ptr<WindowShell> shell, GeminiWork work, Reply reply);

}  // namespace quorvex_lib::shell
