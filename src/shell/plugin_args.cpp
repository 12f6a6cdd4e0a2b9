/*
 * Turns the JSON arguments of the listen, unlisten and dialog commands into typed records.
 * CommandArgs parses the text and finds the top-level keys; for the dialog's nested options,
 * members_of picks out the known keys and the read functions convert them one by one. The first
 * problem met ends the reading, and its error is passed up unchanged until CommandArgs adds the
 * command and key.
 */
#include "shell/plugin_args.hpp"

#include "core/json_reader.hpp"
#include "shell/command_args.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_lib::shell {
namespace {

using json::ReadError;
using json::ReadResult;
using json::Value;

// The value of each of `keys` in `object`, null where a key is missing; a
// key given twice is refused, keys not asked for are skipped.
template <std::size_t N>
ReadResult<std::array<const Value*, N>> members_of(const Value& object, const std::array<std::string_view, N>& keys,
                                                   std::string_view record) {
  if (object.kind != Value::Kind::object) return std::unexpected(json::invalid_type(object, record));
  // The braces set every slot to null, which is how callers recognize a missing key.
  std::array<const Value*, N> found{};
  for (const auto& member : object.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key != keys[i]) continue;
      if (found[i] != nullptr) {
        // For {"name":"a","name":"b"} the error points at the end of the second key. Repeats of a
        // key that was not asked for pass unnoticed.
        return std::unexpected(ReadError{"duplicate field `" + member.key + "`", member.key_end});
      }
      found[i] = &member.value;
    }
  }
  return found;
}

ReadError missing_field(std::string_view key, const Value& object) {
  // There is no member to point at, so the position is the end of the object.
  return {"missing field `" + std::string(key) + "`", object.end};
}

// An optional member: missing and null leave `field` as it is.
template <typename T>
std::optional<ReadError> read_optional(const Value* value, T& field, ReadResult<T> (*read)(const Value&)) {
  if (value == nullptr || value->kind == Value::Kind::null) return std::nullopt;
  auto read_value = read(*value);
  if (!read_value) return std::move(read_value.error());
  field = std::move(*read_value);
  return std::nullopt;
}

ReadResult<DialogFilter> read_filter(const Value& value) {
  constexpr std::array<std::string_view, 2> kKeys{"name", "extensions"};
  const auto members = members_of(value, kKeys, "struct DialogFilter");
  if (!members) return std::unexpected(members.error());
  // The bindings follow the order of kKeys, so reordering one means reordering the other.
  const auto [name, extensions] = *members;
  // Both keys are checked for presence before either value is read, so a filter with a bad name
  // and no extensions is reported as missing extensions.
  if (name == nullptr) return std::unexpected(missing_field(kKeys[0], value));
  if (extensions == nullptr) return std::unexpected(missing_field(kKeys[1], value));
  DialogFilter filter;
  auto name_text = json::read_string(*name);
  if (!name_text) return std::unexpected(name_text.error());
  filter.name = std::move(*name_text);
  auto extension_list = json::read_string_list(*extensions);
  if (!extension_list) return std::unexpected(extension_list.error());
  filter.extensions = std::move(*extension_list);
  return filter;
}

ReadResult<std::vector<DialogFilter>> read_filters(const Value& value) {
  if (value.kind != Value::Kind::array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<DialogFilter> filters;
  for (const auto& item : value.items) {
    auto filter = read_filter(item);
    // One bad filter fails the whole list; an empty array gives an empty list.
    if (!filter) return std::unexpected(filter.error());
    filters.push_back(std::move(*filter));
  }
  return filters;
}

ReadResult<DialogOptions> read_dialog_options(const Value& value) {
  constexpr std::array<std::string_view, 4> kKeys{"directory", "multiple", "title", "filters"};
  const auto members = members_of(value, kKeys, "struct DialogOptions");
  if (!members) return std::unexpected(members.error());
  const auto [directory, multiple, title, filters] = *members;
  DialogOptions options;
  // Each field keeps its DialogOptions default unless a value is given. With several bad values,
  // the first in this order is the one reported.
  if (auto error = read_optional(directory, options.directory, json::read_bool)) return std::unexpected(*error);
  if (auto error = read_optional(multiple, options.multiple, json::read_bool)) return std::unexpected(*error);
  if (auto error = read_optional(title, options.title, json::read_string)) return std::unexpected(*error);
  if (auto error = read_optional(filters, options.filters, read_filters)) return std::unexpected(*error);
  return options;
}

Result<EventArgs> read_event_args(std::string_view command, std::string_view id_key, std::string_view args_json) {
  const CommandArgs args(command, args_json);
  EventArgs read;
  read.event = TRY(args.required_string("event"));
  // The number's key differs by command: "handler" when listening, "eventId" when unlistening.
  read.id = TRY(args.required_u64(id_key));
  return read;
}

}  // namespace

Result<EventArgs> read_listen_args(std::string_view args_json) {
  return read_event_args(kListenCommand, "handler", args_json);
}

Result<EventArgs> read_unlisten_args(std::string_view args_json) {
  return read_event_args(kUnlistenCommand, "eventId", args_json);
}

Result<DialogOptions> read_dialog_args(std::string_view args_json) {
  const CommandArgs args(kDialogCommand, args_json);
  auto options = TRY(args.optional_record<DialogOptions>("options", read_dialog_options));
  // Missing or null options give a default dialog, the same as an empty object.
  return options.value_or(DialogOptions{});
}

}  // namespace quorvex_lib::shell
