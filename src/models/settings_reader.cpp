// Reading the settings record back from JSON, strictly: the stored text is
// the only copy of the user's choices, so anything unexpected is refused
// with a message that says what and where instead of being guessed at. The
// bounds on its lists and texts live here too, beside the table of fields;
// the readers do not apply them, since a row an older version stored over
// one must still open.
#include "core/json_reader.hpp"
#include "core/text.hpp"
#include "models/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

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

// One bounded quantity of a record: a list's entries, its longest entry (or
// target URL or label), a text's length, or all of those texts together.
struct Extent {
  enum class Kind { entries, entry, url, label, text, total } kind;
  std::string_view key;
  std::size_t size;
};
// `stored`, when given, is the record a change starts from (see
// text_list_extents); null when a record is judged by itself.
using ExtentsOf = void (*)(std::string_view key, const AppSettings&, const AppSettings* stored, std::vector<Extent>&);

std::size_t bound_of(Extent::Kind kind) {
  if (kind == Extent::Kind::entries) return kMaxSettingsListEntries;
  if (kind == Extent::Kind::total) return kMaxSettingsTotalTextBytes;
  return kMaxSettingsTextBytes;
}

bool is_over_bound(const Extent& extent) { return extent.size > bound_of(extent.kind); }

std::string describe_over_bound(const Extent& extent) {
  const std::size_t bound = bound_of(extent.kind);
  switch (extent.kind) {
    case Extent::Kind::entries: return fmt::format(kTooManyEntries, extent.key, extent.size, bound);
    case Extent::Kind::entry: return fmt::format(kEntryTooLong, "an entry", extent.key, extent.size, bound);
    case Extent::Kind::url: return fmt::format(kEntryTooLong, "a URL", extent.key, extent.size, bound);
    case Extent::Kind::label: return fmt::format(kEntryTooLong, "a label", extent.key, extent.size, bound);
    case Extent::Kind::text: return fmt::format(kTextTooLong, extent.key, extent.size, bound);
    case Extent::Kind::total: return fmt::format(kRecordTooLarge, extent.size, bound);
  }
  return {};
}

template <typename Entry, typename Size>
std::size_t longest(const std::vector<Entry>& list, Size size) {
  std::size_t most = 0;
  for (const auto& entry : list) most = std::max(most, size(entry));
  return most;
}

// The longest entry of `list` over the length bound that `stored` holds no
// equal of (ASCII case folded, as the list edits compare entries); 0 when
// there is none. Only an over-long entry can equal an over-long one, so
// only those are looked up.
std::size_t longest_added_over_bound(const std::vector<std::string>& list, const std::vector<std::string>& stored) {
  std::unordered_set<std::string> kept;
  for (const auto& entry : stored) {
    if (entry.size() > kMaxSettingsTextBytes) kept.insert(text::ascii_lower(entry));
  }
  std::size_t most = 0;
  for (const auto& entry : list) {
    if (entry.size() > std::max(most, kMaxSettingsTextBytes) && !kept.contains(text::ascii_lower(entry))) {
      most = entry.size();
    }
  }
  return most;
}

// Judged against a stored record, an entry's length counts only for the
// entries the change adds: a stored over-long entry may stay and be
// removed, but it opens the bound for no other.
template <auto Field>
void text_list_extents(std::string_view key, const AppSettings& settings, const AppSettings* stored,
                       std::vector<Extent>& extents) {
  const std::vector<std::string>& list = settings.*Field;
  extents.push_back({Extent::Kind::entries, key, list.size()});
  const std::size_t longest_entry = stored != nullptr
                                        ? longest_added_over_bound(list, stored->*Field)
                                        : longest(list, [](const std::string& entry) { return entry.size(); });
  extents.push_back({Extent::Kind::entry, key, longest_entry});
}

template <auto Field>
void text_extents(std::string_view key, const AppSettings& settings, const AppSettings*, std::vector<Extent>& extents) {
  extents.push_back({Extent::Kind::text, key, (settings.*Field).size()});
}

void target_extents(std::string_view key, const AppSettings& settings, const AppSettings*,
                    std::vector<Extent>& extents) {
  const auto& targets = settings.latency_targets;
  extents.push_back({Extent::Kind::entries, key, targets.size()});
  extents.push_back(
      {Extent::Kind::url, key, longest(targets, [](const LatencyTarget& target) { return target.url.size(); })});
  extents.push_back(
      {Extent::Kind::label, key, longest(targets, [](const LatencyTarget& target) { return target.label.size(); })});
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
  ExtentsOf extents = nullptr;  // none for booleans and numbers
};

// The record's keys in field order; the first seven must be present. Lists
// and texts carry the quantities their bounds apply to.
constexpr std::array<SettingsField, 24> kFields{{
    {"start_with_windows", true, read_field<&AppSettings::start_with_windows, json::read_bool>},
    {"notify_critical", true, read_field<&AppSettings::notify_critical, json::read_bool>},
    {"notify_warning", true, read_field<&AppSettings::notify_warning, json::read_bool>},
    {"retention_days", true, read_field<&AppSettings::retention_days, json::read_u32>},
    {"event_channels", true, read_field<&AppSettings::event_channels, json::read_string_list>,
     text_list_extents<&AppSettings::event_channels>},
    {"file_log_paths", true, read_field<&AppSettings::file_log_paths, json::read_string_list>,
     text_list_extents<&AppSettings::file_log_paths>},
    {"poll_seconds", true, read_field<&AppSettings::poll_seconds, json::read_u64>},
    {"latency_targets", false, read_field<&AppSettings::latency_targets, deserialize_latency_targets>, target_extents},
    {"excluded_log_paths", false, read_field<&AppSettings::excluded_log_paths, json::read_string_list>,
     text_list_extents<&AppSettings::excluded_log_paths>},
    {"ignored_group_keys", false, read_field<&AppSettings::ignored_group_keys, json::read_string_list>,
     text_list_extents<&AppSettings::ignored_group_keys>},
    {"ignored_log_paths", false, read_field<&AppSettings::ignored_log_paths, json::read_string_list>,
     text_list_extents<&AppSettings::ignored_log_paths>},
    {"favorite_group_keys", false, read_field<&AppSettings::favorite_group_keys, json::read_string_list>,
     text_list_extents<&AppSettings::favorite_group_keys>},
    {"gemini_api_key", false, read_field<&AppSettings::gemini_api_key, json::read_string>,
     text_extents<&AppSettings::gemini_api_key>},
    {"gemini_key_verified", false, read_field<&AppSettings::gemini_key_verified, json::read_bool>},
    {"gemini_model", false, read_field<&AppSettings::gemini_model, json::read_string>,
     text_extents<&AppSettings::gemini_model>},
    {"gemini_auto_triage", false, read_field<&AppSettings::gemini_auto_triage, json::read_bool>},
    {"gemini_daily_cap", false, read_field<&AppSettings::gemini_daily_cap, json::read_u32>},
    {"gemini_scan_limit", false, read_field<&AppSettings::gemini_scan_limit, json::read_u32>},
    {"gemini_retriage_cooldown_hours", false, read_field<&AppSettings::gemini_retriage_cooldown_hours, json::read_u32>},
    {"gemini_auto_triage_day", false, read_field<&AppSettings::gemini_auto_triage_day, json::read_string>,
     text_extents<&AppSettings::gemini_auto_triage_day>},
    {"gemini_auto_triage_count", false, read_field<&AppSettings::gemini_auto_triage_count, json::read_u32>},
    {"gemini_auto_triage_cost_usd", false, read_field<&AppSettings::gemini_auto_triage_cost_usd, json::read_f64>},
    {"show_logs_nav", false, read_field<&AppSettings::show_logs_nav, json::read_bool>},
    {"self_log_watched_seeded", false, read_field<&AppSettings::self_log_watched_seeded, json::read_bool>},
}};
constexpr std::size_t kRequiredCount = 7;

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
    if (auto error = kFields[*index].read(member.value, settings)) {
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
    if (auto error = kFields[i].read(array.items[i], settings)) {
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

// In the same order for every record, field by field and the total last.
std::vector<Extent> extents_of(const AppSettings& settings, const AppSettings* stored = nullptr) {
  std::vector<Extent> extents;
  for (const auto& field : kFields) {
    if (field.extents != nullptr) field.extents(field.key, settings, stored, extents);
  }
  extents.push_back({Extent::Kind::total, {}, text_bytes(settings)});
  return extents;
}

json::ReadResult<AppSettings> read_settings(const Value& value) {
  if (value.kind == Value::Kind::object) return read_object(value);
  if (value.kind == Value::Kind::array) return read_array(value);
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

std::vector<std::string> settings_over_bounds(const AppSettings& settings) {
  std::vector<std::string> over;
  for (const auto& extent : extents_of(settings)) {
    if (is_over_bound(extent)) over.push_back(describe_over_bound(extent));
  }
  return over;
}

Result<void> check_settings_change(const AppSettings& stored, const AppSettings& changed) {
  const auto before = extents_of(stored);
  const auto after = extents_of(changed, &stored);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!is_over_bound(after[i])) continue;
    // An added entry over the bound is refused whatever is stored beside it.
    if (after[i].kind == Extent::Kind::entry || after[i].size > before[i].size) {
      return fail(describe_over_bound(after[i]));
    }
  }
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
