/*
 * Runs queued tasks on detached threads that share one locked queue. submit() adds a task and
 * either wakes a waiting worker or starts another, and work() takes tasks from the front and runs
 * them unlocked. answer_on_pool() wraps a command's work so that its outcome is posted to the
 * shell.
 */
#include "shell/gemini_pool.hpp"

#include "core/own_threads.hpp"
#include "shell/replies.hpp"

#include <exception>

#include <system_error>
#include <thread>

namespace quorvex_lib::shell {

std::shared_ptr<GeminiPool> GeminiPool::create() { return std::shared_ptr<GeminiPool>(new GeminiPool()); }

bool GeminiPool::submit(std::function<void()> task, std::string& failure) {
  std::unique_lock lock(mutex_);
  tasks_.push_back(std::move(task));
  // A woken worker still counts as idle until it has the lock again, so the comparison is with the
  // queue's length: one idle worker and two queued tasks start a second worker.
  if (idle_ >= tasks_.size() || workers_ >= kMaxWorkers) {
    ready_.notify_one();
    return true;
  }
  try {
    // Each worker holds the pool, so the pool outlives every worker.
    std::thread([pool = shared_from_this(), ticket = own_threads::count_one()] { pool->work(); }).detach();
    ++workers_;
  } catch (const std::system_error& error) {
    // Existing workers will reach the task; without one it is withdrawn.
    if (workers_ == 0) {
      tasks_.pop_back();
      failure = error.what();
      return false;
    }
  }
  ready_.notify_one();
  return true;
}

void GeminiPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return !tasks_.empty(); });
    --idle_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    // An exception escaping here would end the program.
    task();
    lock.lock();
  }
}

namespace {

constexpr std::string_view kTaskFailed = "Gemini task failed: ";

CommandReply task_failed(std::string_view reason) {
  return failure_reply(std::string(kTaskFailed) + std::string(reason));
}

}  // namespace

void answer_on_pool(GeminiPool& pool, std::shared_ptr<WindowShell> shell, GeminiWork work, Reply reply) {
  auto task = [shell, reply, work = std::move(work)] {
    CommandReply outcome;
    try {
      outcome = reply_from(work());
    } catch (const std::exception& error) {
      outcome = task_failed(error.what());
    } catch (...) {
      outcome = task_failed("unknown exception");
    }
    shell->post([reply, outcome = std::move(outcome)] { reply(outcome); });
  };
  std::string failure;
  if (!pool.submit(std::move(task), failure)) reply(task_failed(failure));
}

}  // namespace quorvex_lib::shell
