// Records every log event while it lives, whatever the filters, so a test can
// assert what the code under test logged:
//
//   quorvex_test::LogCapture capture;
//   store.acknowledge_issue(id);
//   const auto* event = capture.find("issue acknowledged in store");
//   ASSERT_NE(event, nullptr);
//   EXPECT_EQ(event->text("id"), id);
//
// One capture at a time per process. Events of every thread are kept.
#pragma once

#include "logbook/log.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_test {

struct CapturedEvent {
  quorvex_lib::logbook::Level level;
  std::string target;
  std::string message;
  std::vector<quorvex_lib::logbook::Field> fields;

  const quorvex_lib::logbook::FieldValue* field(std::string_view name) const;
  // The field's value when it exists and holds that kind.
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::int64_t> integer(std::string_view name) const;  // signed or unsigned that fits
  std::optional<bool> flag(std::string_view name) const;
  // The fields as the activity log stores them ("" when there are none).
  std::string fields_json() const;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // A copy of everything captured so far, oldest first.
  std::vector<CapturedEvent> events() const;
  // The events with exactly this message.
  std::vector<CapturedEvent> with_message(std::string_view message) const;
  // The first event with this message; null when there is none. The pointer
  // stays valid while the capture lives.
  const CapturedEvent* find(std::string_view message) const;
  bool contains(std::string_view message) const { return find(message) != nullptr; }
  // Forgets what was captured (pointers from find() included).
  void clear();

 private:
  struct State {
    std::mutex mutex;
    std::deque<CapturedEvent> events;  // a deque keeps find()'s pointers valid
  };
  // Shared with the observer, so a thread still logging while the capture
  // ends never writes into freed memory.
  std::shared_ptr<State> state_;
};

}  // namespace quorvex_test
