// Reading the settings record back from JSON, strictly: the stored text is
// the only copy of the user's choices, so anything unexpected is refused
// with a message that says what and where instead of being guessed at. The
// bounds on its lists and texts live here too, beside the table of fields.
#include "core/json_reader.hpp"
#include "core/text.hpp"
#include "models/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorvex_lib::models {
namespace {

using json::ReadError;
using json::Value;

constexpr std::string_view kWireMismatch = "data did not match any variant of untagged enum Wire";
constexpr std::string_view kRecordName = "struct AppSettings";
constexpr std::string_view kArrayExpectation = "struct AppSettings with 24 elements";

constexpr std::string_view kTooManyEntries = "`{}` holds {} entries, more than the {} allowed";
constexpr std::string_view kEntryTooLong = "{} of `{}` is {} bytes long, more than the {} allowed";
constexpr std::string_view kTextTooLong = "`{}` is {} bytes long, more than the {} allowed";
constexpr std::string_view kRecordTooLarge =
    "the settings' lists and texts hold {} bytes in all, more than the {} allowed";

using FieldReader = std::optional<ReadError> (*)(const Value&, AppSettings&);
// The message for a field over its bound, or nothing.
using LimitCheck = std::optional<std::string> (*)(std::string_view key, const AppSettings&);

std::optional<std::string> entry_count_error(std::string_view key, std::size_t count) {
  if (count <= kMaxSettingsListEntries) return std::nullopt;
  return fmt::format(kTooManyEntries, key, count, kMaxSettingsListEntries);
}

std::optional<std::string> entry_size_error(std::string_view what, std::string_view key, const std::string& entry) {
  if (entry.size() <= kMaxSettingsTextBytes) return std::nullopt;
  return fmt::format(kEntryTooLong, what, key, entry.size(), kMaxSettingsTextBytes);
}

template <auto Field>
std::optional<std::string> check_text_list(std::string_view key, const AppSettings& settings) {
  const std::vector<std::string>& list = settings.*Field;
  if (auto error = entry_count_error(key, list.size())) return error;
  for (const auto& entry : list) {
    if (auto error = entry_size_error("an entry", key, entry)) return error;
  }
  return std::nullopt;
}

template <auto Field>
std::optional<std::string> check_text(std::string_view key, const AppSettings& settings) {
  const std::string& text = settings.*Field;
  if (text.size() <= kMaxSettingsTextBytes) return std::nullopt;
  return fmt::format(kTextTooLong, key, text.size(), kMaxSettingsTextBytes);
}

std::optional<std::string> check_targets(std::string_view key, const AppSettings& settings) {
  if (auto error = entry_count_error(key, settings.latency_targets.size())) return error;
  for (const auto& target : settings.latency_targets) {
    if (auto error = entry_size_error("a URL", key, target.url)) return error;
    if (auto error = entry_size_error("a label", key, target.label)) return error;
  }
  return std::nullopt;
}

template <auto Field, auto Reader>
std::optional<ReadError> read_field(const Value& value, AppSettings& settings) {
  auto result = Reader(value);
  if (!result) return std::move(result.error());
  settings.*Field = std::move(*result);
  return std::nullopt;
}

struct SettingsField {
  std::string_view key;
  bool required;
  FieldReader read;
  LimitCheck limit = nullptr;  // none for booleans and numbers
};

// The record's keys in field order; the first seven must be present. Lists
// and texts carry the check of their bound.
constexpr std::array<SettingsField, 24> kFields{{
    {"start_with_windows", true, read_field<&AppSettings::start_with_windows, json::read_bool>},
    {"notify_critical", true, read_field<&AppSettings::notify_critical, json::read_bool>},
    {"notify_warning", true, read_field<&AppSettings::notify_warning, json::read_bool>},
    {"retention_days", true, read_field<&AppSettings::retention_days, json::read_u32>},
    {"event_channels", true, read_field<&AppSettings::event_channels, json::read_string_list>,
     check_text_list<&AppSettings::event_channels>},
    {"file_log_paths", true, read_field<&AppSettings::file_log_paths, json::read_string_list>,
     check_text_list<&AppSettings::file_log_paths>},
    {"poll_seconds", true, read_field<&AppSettings::poll_seconds, json::read_u64>},
    {"latency_targets", false, read_field<&AppSettings::latency_targets, deserialize_latency_targets>, check_targets},
    {"excluded_log_paths", false, read_field<&AppSettings::excluded_log_paths, json::read_string_list>,
     check_text_list<&AppSettings::excluded_log_paths>},
    {"ignored_group_keys", false, read_field<&AppSettings::ignored_group_keys, json::read_string_list>,
     check_text_list<&AppSettings::ignored_group_keys>},
    {"ignored_log_paths", false, read_field<&AppSettings::ignored_log_paths, json::read_string_list>,
     check_text_list<&AppSettings::ignored_log_paths>},
    {"favorite_group_keys", false, read_field<&AppSettings::favorite_group_keys, json::read_string_list>,
     check_text_list<&AppSettings::favorite_group_keys>},
    {"gemini_api_key", false, read_field<&AppSettings::gemini_api_key, json::read_string>,
     check_text<&AppSettings::gemini_api_key>},
    {"gemini_key_verified", false, read_field<&AppSettings::gemini_key_verified, json::read_bool>},
    {"gemini_model", false, read_field<&AppSettings::gemini_model, json::read_string>,
     check_text<&AppSettings::gemini_model>},
    {"gemini_auto_triage", false, read_field<&AppSettings::gemini_auto_triage, json::read_bool>},
    {"gemini_daily_cap", false, read_field<&AppSettings::gemini_daily_cap, json::read_u32>},
    {"gemini_scan_limit", false, read_field<&AppSettings::gemini_scan_limit, json::read_u32>},
    {"gemini_retriage_cooldown_hours", false, read_field<&AppSettings::gemini_retriage_cooldown_hours, json::read_u32>},
    {"gemini_auto_triage_day", false, read_field<&AppSettings::gemini_auto_triage_day, json::read_string>,
     check_text<&AppSettings::gemini_auto_triage_day>},
    {"gemini_auto_triage_count", false, read_field<&AppSettings::gemini_auto_triage_count, json::read_u32>},
    {"gemini_auto_triage_cost_usd", false, read_field<&AppSettings::gemini_auto_triage_cost_usd, json::read_f64>},
    {"show_logs_nav", false, read_field<&AppSettings::show_logs_nav, json::read_bool>},
    {"self_log_watched_seeded", false, read_field<&AppSettings::self_log_watched_seeded, json::read_bool>},
}};
constexpr std::size_t kRequiredCount = 7;

// A field over its bound is reported where its value stands.
std::optional<ReadError> read_field_within_limits(const SettingsField& field, const Value& value,
                                                  AppSettings& settings) {
  if (auto error = field.read(value, settings)) return error;
  if (field.limit == nullptr) return std::nullopt;
  auto limit_error = field.limit(field.key, settings);
  if (!limit_error) return std::nullopt;
  return ReadError{std::move(*limit_error), json::type_error_offset(value)};
}

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) return i;
  }
  return std::nullopt;
}

// What a key that is absent reads as; it differs from a fresh record in the
// seeding flag, so that a record from before the flag gets the own log once.
AppSettings missing_key_values() {
  AppSettings settings;
  settings.latency_targets = default_latency_targets();
  settings.self_log_watched_seeded = false;
  return settings;
}

json::ReadResult<AppSettings> read_object(const Value& object) {
  AppSettings settings = missing_key_values();
  std::array<bool, kFields.size()> seen{};
  for (const auto& member : object.members) {
    const auto index = field_index(member.key);
    if (!index) continue;  // from another version; its value is skipped whatever it holds
    if (seen[*index]) return std::unexpected(ReadError{"duplicate field `" + member.key + "`", member.key_end});
    seen[*index] = true;
    if (auto error = read_field_within_limits(kFields[*index], member.value, settings)) {
      return std::unexpected(std::move(*error));
    }
  }
  for (std::size_t i = 0; i < kRequiredCount; ++i) {
    if (!seen[i]) return std::unexpected(ReadError{"missing field `" + std::string(kFields[i].key) + "`", object.end});
  }
  return settings;
}

ReadError invalid_length(std::size_t length, std::size_t offset) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(kArrayExpectation), offset};
}

// Elements are read in order, so a wrong element is reported before a wrong
// length, as a reader going through the text meets them.
json::ReadResult<AppSettings> read_array(const Value& array) {
  AppSettings settings = missing_key_values();
  const std::size_t count = std::min(array.items.size(), kFields.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (auto error = read_field_within_limits(kFields[i], array.items[i], settings)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (array.items.size() > kFields.size()) {
    return std::unexpected(invalid_length(array.items.size(), json::type_error_offset(array.items[kFields.size()])));
  }
  if (array.items.size() < kRequiredCount) return std::unexpected(invalid_length(array.items.size(), array.end));
  return settings;
}

std::size_t text_bytes(const AppSettings& settings) {
  std::size_t total =
      settings.gemini_api_key.size() + settings.gemini_model.size() + settings.gemini_auto_triage_day.size();
  for (const auto list :
       {&AppSettings::event_channels, &AppSettings::file_log_paths, &AppSettings::excluded_log_paths,
        &AppSettings::ignored_group_keys, &AppSettings::ignored_log_paths, &AppSettings::favorite_group_keys}) {
    for (const auto& entry : settings.*list) total += entry.size();
  }
  for (const auto& target : settings.latency_targets) total += target.url.size() + target.label.size();
  return total;
}

std::optional<std::string> total_size_error(const AppSettings& settings) {
  const std::size_t total = text_bytes(settings);
  if (total <= kMaxSettingsTotalTextBytes) return std::nullopt;
  return fmt::format(kRecordTooLarge, total, kMaxSettingsTotalTextBytes);
}

// A record over the bound of its texts in all is reported where it begins.
json::ReadResult<AppSettings> within_total_size(json::ReadResult<AppSettings> read, const Value& value) {
  if (!read) return read;
  if (auto error = total_size_error(*read)) {
    return std::unexpected(ReadError{std::move(*error), json::type_error_offset(value)});
  }
  return read;
}

json::ReadResult<AppSettings> read_settings(const Value& value) {
  if (value.kind == Value::Kind::object) return within_total_size(read_object(value), value);
  if (value.kind == Value::Kind::array) return within_total_size(read_array(value), value);
  return std::unexpected(json::invalid_type(value, kRecordName));
}

struct WireTarget {
  std::string url;
  std::string label;
};

// The object form: a text `url`, an optional text `label`, other keys
// ignored, neither of the two given twice.
std::optional<WireTarget> read_named_target(const Value& object) {
  std::optional<std::string> url;
  std::optional<std::string> label;
  for (const auto& member : object.members) {
    std::optional<std::string>* slot = member.key == "url" ? &url : member.key == "label" ? &label : nullptr;
    if (slot == nullptr) continue;
    if (slot->has_value() || member.value.kind != Value::Kind::string) return std::nullopt;
    *slot = member.value.string;
  }
  if (!url) return std::nullopt;
  return WireTarget{std::move(*url), label.value_or("")};
}

std::optional<WireTarget> read_wire_target(const Value& element) {
  if (element.kind == Value::Kind::string) return WireTarget{element.string, ""};
  if (element.kind == Value::Kind::object) return read_named_target(element);
  return std::nullopt;
}

Result<AppSettings> finish(json::ReadResult<AppSettings> result, std::optional<std::string_view> text) {
  if (!result) return fail(json::to_error(result.error(), text));
  return std::move(*result);
}

}  // namespace

json::ReadResult<std::vector<LatencyTarget>> deserialize_latency_targets(const Value& value) {
  if (value.kind != Value::Kind::array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<LatencyTarget> targets;
  for (const auto& element : value.items) {
    auto wire = read_wire_target(element);
    if (!wire) return std::unexpected(ReadError{std::string(kWireMismatch), element.end});
    const std::string_view url = text::trim(wire->url);
    if (url.empty()) continue;
    targets.push_back(LatencyTarget::make(std::string(url), wire->label));
  }
  return targets;
}

Result<void> check_settings_limits(const AppSettings& settings) {
  for (const auto& field : kFields) {
    if (field.limit == nullptr) continue;
    if (auto error = field.limit(field.key, settings)) return fail(std::move(*error));
  }
  if (auto error = total_size_error(settings)) return fail(std::move(*error));
  return {};
}

Result<AppSettings> settings_from_text(std::string_view text) {
  auto document = json::parse_strict(text);
  if (!document) return fail(json::to_error(document.error(), text));
  return finish(read_settings(*document), text);
}

Result<AppSettings> settings_from_json(const json::Json& value) {
  return finish(read_settings(json::from_document(value)), std::nullopt);
}

Result<AppSettings> settings_from_json(const nlohmann::json& value) {
  return finish(read_settings(json::from_document(value)), std::nullopt);
}

Result<AppSettings> settings_from_value(const json::Value& value) { return finish(read_settings(value), std::nullopt); }

}  // namespace quorvex_lib::models
