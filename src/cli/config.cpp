// config: get, set, startup, notify, retention and poll.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "cli/settings_edit.hpp"
#include "core/text.hpp"

#include <array>
#include <memory>

namespace quorvex_lib::cli {
namespace {

// Reads and changes the stored settings from the command line. The parser writes each subcommand's
// words into a small argument struct held by a shared_ptr; the run callback keeps a copy of that
// pointer, so the values are still alive when the body runs. Changes go through edit_settings() as
// a callback on the record, while reading goes through get_settings(), which masks the key. `set`
// converts text by field, whereas `retention` and `poll` receive numbers from the grammar and
// check the upper limit in their own bodies.
constexpr std::uint64_t kMaxU32 = 4294967295u;
// The page's numbers hold whole numbers exactly only this far.
constexpr const char* kPollTooLarge = "poll_seconds must be a number no larger than {}";
// The names listed here are written by hand, so a new entry in kSettableKeys needs its name added
// to this text and to the help of `set`.
constexpr const char* kUnsupportedKey =
    "Cannot set '{}' via the CLI. Supported: start_with_windows, notify_critical, notify_warning, retention_days, "
    "poll_seconds.";

enum class Field { start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds };

struct KeyAlias {
  std::string_view key;
  Field field;
};

// Two names may lead to one field: `poll` and `poll_seconds` both select Field::poll_seconds. A
// name missing from this table cannot be set through `set`.
constexpr std::array kSettableKeys{
    KeyAlias{"start_with_windows", Field::start_with_windows},
    KeyAlias{"startup", Field::start_with_windows},
    KeyAlias{"notify_critical", Field::notify_critical},
    KeyAlias{"notify_warning", Field::notify_warning},
    KeyAlias{"retention_days", Field::retention_days},
    KeyAlias{"retention", Field::retention_days},
    KeyAlias{"poll_seconds", Field::poll_seconds},
    KeyAlias{"poll", Field::poll_seconds},
};

struct GetArgs {
  std::optional<std::string> key;
};

struct SetArgs {
  std::string key;
  std::string value;
};

// Shared by `startup` and `notify`; `startup` fills only the state and leaves the kind empty.
struct StateArgs {
  std::string kind;
  std::string state;
};

struct NumberArgs {
  std::uint64_t value = 0;
};

// On failure the parse reason becomes the root cause and the setting's name the context around it.
// read_poll_seconds() depends on that root staying unchanged.
Result<std::uint64_t> read_number(std::string_view text, std::uint64_t max, std::string_view setting) {
  const auto number = parse_unsigned(text, max);
  if (number) return *number;
  return fail(
      Error(std::string(number_error_text(number.error()))).context(fmt::format("{} must be a number", setting)));
}

Error poll_too_large() {
  return Error(std::string(number_error_text(NumberError::too_large)))
      .context(fmt::format(kPollTooLarge, models::kMaxPollSeconds));
}

Result<std::uint64_t> read_poll_seconds(std::string_view text) {
  auto seconds = read_number(text, models::kMaxPollSeconds, "poll_seconds");
  // The error's kind is gone once read_number() has wrapped it, so the root cause text is compared
  // instead. Only a number that is too large gets the message naming the limit; a word such as
  // "abc" keeps the plain "poll_seconds must be a number".
  if (!seconds && seconds.error().root_cause() == number_error_text(NumberError::too_large)) {
    return fail(poll_too_large());
  }
  return seconds;
}

// The masked record as a generic value: keys in ascending byte order.
Result<nlohmann::json> sorted_settings(agent::AgentState& agent) {
  const auto settings = TRY(agent.get_settings());
  try {
    // Writing the record out and parsing it again yields nlohmann::json, whose objects are sorted
    // maps; that is where the key order comes from. Exceptions are turned into an error value, as
    // the callers expect a Result.
    return nlohmann::json::parse(json::dump(models::to_json(settings)));
  } catch (const std::exception& error) {
    return fail(fmt::format("serialize JSON: {}", error.what()));
  }
}

Result<void> get(const GetArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto settings = TRY(sorted_settings(*agent));
  if (!args.key) {
    write_out(json::dump_pretty(settings) + "\n");
    return {};
  }
  // The lookup uses the names of the serialized record, not the table of settable names, so
  // aliases are not translated here.
  const auto found = settings.find(*args.key);
  if (found == settings.end()) return fail(fmt::format("Unknown setting '{}'.", *args.key));
  write_out(json::dump(*found) + "\n");
  return {};
}

// TRY leaves the function before the assignment when the text cannot be read, so a bad value does
// not alter the field.
Result<void> apply_value(models::AppSettings& settings, Field field, std::string_view value) {
  switch (field) {
    case Field::start_with_windows: settings.start_with_windows = TRY(parse_bool(value)); return {};
    case Field::notify_critical: settings.notify_critical = TRY(parse_bool(value)); return {};
    case Field::notify_warning: settings.notify_warning = TRY(parse_bool(value)); return {};
    case Field::retention_days:
      // The cast loses nothing, because read_number() was given the 32-bit maximum as its limit:
      // 4294967295 fits, 4294967296 is refused.
      settings.retention_days = static_cast<std::uint32_t>(TRY(read_number(value, kMaxU32, "retention_days")));
      return {};
    case Field::poll_seconds: settings.poll_seconds = TRY(read_poll_seconds(value)); return {};
  }
  // Each named field returns inside the switch; this line serves only a value outside the enum.
  return {};
}

Result<void> set(const SetArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto alias = std::ranges::find(kSettableKeys, std::string_view(args.key), &KeyAlias::key);
  // An unknown name ends the command before an edit begins, which also makes it valid to
  // dereference `alias` inside the callback below.
  if (alias == kSettableKeys.end()) return fail(fmt::format(kUnsupportedKey, args.key));
  TRY(edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    // The value is parsed inside the edit and written to the record handed in, so one field
    // changes and the others stay as they were in that record.
    TRY(apply_value(settings, alias->field, args.value));
    return true;
  }));
  say("Updated {}.\n", args.key);
  return {};
}

// The common path for changes that cannot fail: it opens the agent and wraps `apply` in the form
// edit_settings() takes. The callback returns true each time, even when the setting already had
// the wanted value.
Result<void> change(const std::function<void(models::AppSettings&)>& apply) {
  auto agent = TRY(agent::AgentState::init());
  TRY(edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    apply(settings);
    return true;
  }));
  return {};
}

// The bodies test only for "on" and "critical", so a further word added to either list would act
// as "off" or "warning" until they are extended.
const std::vector<std::string> kOnOff{"on", "off"};
const std::vector<std::string> kNotifyKinds{"critical", "warning"};

}  // namespace

void add_config_command(Grammar& grammar) {
  CLI::App& config = grammar.command(grammar.root(), "config", "Read and change settings");

  auto get_args = std::make_shared<GetArgs>();
  CLI::App& get_command = grammar.command(config, "get", "Print all settings, or one field when a key is given");
  grammar.optional_positional(get_command, "KEY", get_args->key);
  grammar.on_run(get_command, [get_args] { return get(*get_args); });

  auto set_args = std::make_shared<SetArgs>();
  CLI::App& set_command = grammar.command(
      config, "set",
      "Set a scalar setting (start_with_windows, notify_critical, notify_warning, retention_days, poll_seconds)");
  grammar.text_positional(set_command, "KEY", set_args->key);
  grammar.text_positional(set_command, "VALUE", set_args->value);
  grammar.on_run(set_command, [set_args] { return set(*set_args); });

  auto startup_args = std::make_shared<StateArgs>();
  CLI::App& startup = grammar.command(config, "startup", "Toggle start-at-login");
  grammar.choice_positional(startup, "STATE", startup_args->state, kOnOff);
  grammar.on_run(startup, [startup_args]() -> Result<void> {
    const bool on = startup_args->state == "on";
    TRY(change([on](models::AppSettings& s) { s.start_with_windows = on; }));
    say("Start at login: {}\n", startup_args->state);
    return {};
  });

  auto notify_args = std::make_shared<StateArgs>();
  CLI::App& notify = grammar.command(config, "notify", "Toggle notifications");
  grammar.choice_positional(notify, "KIND", notify_args->kind, kNotifyKinds);
  grammar.choice_positional(notify, "STATE", notify_args->state, kOnOff);
  grammar.on_run(notify, [notify_args]() -> Result<void> {
    const bool on = notify_args->state == "on";
    const bool critical = notify_args->kind == "critical";
    // The conditional yields the field itself, not a copy, so the assignment lands in the record:
    // `notify warning off` sets notify_warning to false.
    TRY(change([on, critical](models::AppSettings& s) { (critical ? s.notify_critical : s.notify_warning) = on; }));
    say("Notify on {}: {}\n", notify_args->kind, notify_args->state);
    return {};
  });

  auto retention_args = std::make_shared<NumberArgs>();
  CLI::App& retention = grammar.command(config, "retention", "Set history retention in days");
  grammar.unsigned_positional(retention, "VALUE", retention_args->value);
  grammar.on_run(retention, [retention_args]() -> Result<void> {
    const std::uint64_t days = retention_args->value;
    auto agent = TRY(agent::AgentState::init());
    // The argument has 64 bits and the field 32. Without this check the cast below would turn
    // 4294967296 into 0.
    if (days > kMaxU32) {
      return fail(
          Error(std::string(number_error_text(NumberError::too_large))).context("retention_days must be a number"));
    }
    TRY(edit_settings(*agent, [days](models::AppSettings& s) -> Result<bool> {
      s.retention_days = static_cast<std::uint32_t>(days);
      return true;
    }));
    say("History retention: {} day(s).\n", days);
    return {};
  });

  auto poll_args = std::make_shared<NumberArgs>();
  CLI::App& poll = grammar.command(config, "poll", "Set the background poll interval in seconds");
  grammar.unsigned_positional(poll, "VALUE", poll_args->value);
  grammar.on_run(poll, [poll_args]() -> Result<void> {
    const std::uint64_t seconds = poll_args->value;
    // This comes before change() opens the agent, so an oversized interval does not get as far as
    // the store. The limit itself is accepted.
    if (seconds > models::kMaxPollSeconds) return fail(poll_too_large());
    TRY(change([seconds](models::AppSettings& s) { s.poll_seconds = seconds; }));
    say("Poll interval: {} second(s).\n", seconds);
    return {};
  });
}

}  // namespace quorvex_lib::cli
