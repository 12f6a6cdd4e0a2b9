/*
 * Hands events to the console, the activity log and an optional observer. enabled() is the gate a
 * caller asks first; emit() then copies the fields, shortens long texts and asks each sink's
 * filter again, since the gate opens even when only one destination wants the event. init_tracing
 * publishes the sinks' settings once through an atomic pointer, while the observer can change at
 * any time and sits behind a mutex with an atomic flag in front.
 */
#include "logbook/log.hpp"

#include "core/text.hpp"
#include "logbook/bus.hpp"
#include "logbook/filter.hpp"
#include "logbook/install.hpp"
#include "logbook/sinks.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quorvex_lib::logbook {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

namespace {

// to_chars gives the shortest digits that round-trip for the type it is handed, so a float must
// not be widened first. 12 comes out as "12" and gains ".0"; 1e+20 already has an "e" and is left
// alone.
template <typename Floating>
std::string shortest_text(Floating value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string shortest_float_text(double value) { return shortest_text(value); }
std::string shortest_float_text(float value) { return shortest_text(value); }

std::string kept_text(std::string_view text) {
  constexpr std::string_view cut_mark = "\xE2\x80\xA6";  // "…"
  if (text.size() <= kMaxTextBytes) return std::string(text);
  // The mark takes 3 bytes, so at most 4093 bytes of the text are kept and the result stays within
  // 4096.
  std::string kept(text::cut_bytes(text, kMaxTextBytes - cut_mark.size()));
  kept += cut_mark;
  return kept;
}

namespace {

// What init_tracing decided; published once and never freed, so a reader
// needs no lock.
struct Installation {
  Filter console;
  Filter activity;
  bool color;
};
std::atomic<const Installation*> installation{nullptr};

std::atomic<bool> observed{false};
std::mutex observer_mutex;
std::shared_ptr<const EventObserver> observer;

// Set while this thread turns an event into an activity entry: whatever logs
// meanwhile (the database, the file system, the entry listener) is kept out
// of the activity log, so recording never calls itself.
thread_local bool in_record = false;
thread_local bool in_observer = false;

// Sets a thread's flag for one scope and clears it on an exception too; otherwise a throw would
// leave the flag set for good. It does not nest, so callers test the flag first.
class ThreadFlag {
 public:
  explicit ThreadFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ThreadFlag() { flag_ = false; }
  ThreadFlag(const ThreadFlag&) = delete;
  ThreadFlag& operator=(const ThreadFlag&) = delete;

 private:
  bool& flag_;
};

bool color_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

// One write() per line, so lines of several threads never mix.
void write_console(const std::string& line) {
  ssize_t written;
  do {
    written = ::write(STDERR_FILENO, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void record_activity(const Event& event) {
  if (in_record) return;
  const ThreadFlag guard(in_record);
  const EntryText entry = entry_text(event.message, event.fields);
  bus().record(level_name(event.level), event.target, entry.message, entry.fields);
}

void notify_observer(const Event& event) {
  // An event the observer itself logs is not passed back to it, though the sinks can still take
  // it.
  if (in_observer) return;
  std::shared_ptr<const EventObserver> current;
  {
    const std::lock_guard lock(observer_mutex);
    // The copy keeps the function alive once the lock is released, so the observer may itself call
    // set_observer without deadlock. A call under way can therefore outlast its replacement.
    current = observer;
  }
  if (!current) return;
  const ThreadFlag guard(in_observer);
  (*current)(event);
}

}  // namespace

void init_tracing(Console console) {
  static std::once_flag once;
  std::call_once(once, [console] {
    // getenv needs a terminated string, which data() gives here only because these views cover
    // whole literals.
    const auto* installed = new Installation{
        console == Console::off ? Filter::parse_lenient("off")
                                : console_filter(std::getenv(kConsoleFilterVariable.data())),
        activity_filter(std::getenv(kActivityFilterVariable.data())),
        color_wanted(),
    };
    // Pairs with the acquire loads in enabled() and emit(): whoever sees the pointer also sees the
    // finished filters.
    installation.store(installed, std::memory_order_release);
  });
}

void set_observer(EventObserver next) {
  std::shared_ptr<const EventObserver> replacement;
  if (next) replacement = std::make_shared<const EventObserver>(std::move(next));
  const std::lock_guard lock(observer_mutex);
  observer = std::move(replacement);
  // Stored under the lock so that, with two callers at once, the flag ends up matching the
  // pointer.
  observed.store(observer != nullptr, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
  if (observed.load(std::memory_order_relaxed)) return true;
  const Installation* installed = installation.load(std::memory_order_acquire);
  if (installed == nullptr) return false;
  return installed->console.enabled(level, target) || installed->activity.enabled(level, target);
}

namespace {

// Only a text longer than the log keeps is copied again.
Field kept_field(const Field& field) {
  const auto* text = std::get_if<std::string>(&field.value);
  if (text == nullptr || text->size() <= kMaxTextBytes) return field;
  return Field(field.name, kept_text(*text));
}

}  // namespace

void emit(Level level, std::string_view target, std::string_view given_message, std::initializer_list<Field> fields) {
  try {
    std::vector<Field> owned;
    owned.reserve(fields.size());
    for (const Field& field : fields) owned.push_back(kept_field(field));
    std::string cut_message;
    if (given_message.size() > kMaxTextBytes) cut_message = kept_text(given_message);
    // A cut text ends with the mark and is never empty, so empty here means that nothing was cut.
    const std::string_view message = cut_message.empty() ? given_message : std::string_view(cut_message);
    // The event only refers to locals and the caller's data, so a receiver that keeps anything
    // past this call must copy it.
    const Event event{level, target, message, owned};
    if (const Installation* installed = installation.load(std::memory_order_acquire)) {
      if (installed->console.enabled(level, target)) {
        write_console(console_line(level, message, owned, time::system_clock().now(), installed->color));
      }
      if (installed->activity.enabled(level, target)) record_activity(event);
    }
    if (observed.load(std::memory_order_acquire)) notify_observer(event);
  } catch (...) {
    // Logging never fails the code that logs.
  }
}

}  // namespace quorvex_lib::logbook
