/*
 * Copies log events into memory through the logbook's observer hook and answers typed questions
 * about their fields. The constructor installs the observer and the destructor takes it out again.
 * In between, the observer appends and the query methods read the same State under its mutex.
 */
#include "support/log_capture.hpp"

#include "logbook/install.hpp"
#include "logbook/sinks.hpp"

namespace quorvex_test {

namespace logbook = quorvex_lib::logbook;

// The pointer leads into this event's own fields, so it lasts no longer than the event does
// unchanged.
const logbook::FieldValue* CapturedEvent::field(std::string_view name) const {
  // The later of two fields with one name counts, as in the activity log.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->name == name) return &it->value;
  }
  return nullptr;
}

std::optional<std::string> CapturedEvent::text(std::string_view name) const {
  const auto* value = field(name);
  // A value of another kind reads as absent; nothing is converted to text.
  if (value == nullptr || !std::holds_alternative<std::string>(*value)) return std::nullopt;
  return std::get<std::string>(*value);
}

std::optional<std::int64_t> CapturedEvent::integer(std::string_view name) const {
  const auto* value = field(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
  if (const auto* number = std::get_if<std::uint64_t>(value)) {
    // An unsigned 9223372036854775807 still fits, while one more gives nullopt instead of a
    // negative number.
    if (*number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(*number);
  }
  return std::nullopt;
}

std::optional<bool> CapturedEvent::flag(std::string_view name) const {
  const auto* value = field(name);
  if (value == nullptr || !std::holds_alternative<bool>(*value)) return std::nullopt;
  return std::get<bool>(*value);
}

std::string CapturedEvent::fields_json() const { return logbook::entry_text(message, fields).fields.value_or(""); }

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // The lambda holds its own reference to the state. Each event is copied into owned strings
  // before the lock is taken, which keeps the locked part down to the append.
  logbook::set_observer([state = state_](const logbook::Event& event) {
    CapturedEvent captured{event.level, std::string(event.target), std::string(event.message), event.fields};
    const std::lock_guard lock(state->mutex);
    state->events.push_back(std::move(captured));
  });
}

LogCapture::~LogCapture() { logbook::set_observer(nullptr); }

std::vector<CapturedEvent> LogCapture::events() const {
  const std::lock_guard lock(state_->mutex);
  return {state_->events.begin(), state_->events.end()};
}

std::vector<CapturedEvent> LogCapture::with_message(std::string_view message) const {
  const std::lock_guard lock(state_->mutex);
  std::vector<CapturedEvent> matching;
  for (const auto& event : state_->events) {
    // The whole message must be equal; a message that merely contains the text does not match.
    if (event.message == message) matching.push_back(event);
  }
  return matching;
}

const CapturedEvent* LogCapture::find(std::string_view message) const {
  const std::lock_guard lock(state_->mutex);
  for (const auto& event : state_->events) {
    if (event.message == message) return &event;
  }
  return nullptr;
}

// The observer stays installed, so later events are recorded into the emptied list.
void LogCapture::clear() {
  const std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

}  // namespace quorvex_test
