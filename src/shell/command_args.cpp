/*
 * Parses a command's argument text once, in the constructor, and answers later reads from that
 * result. The constructor reports nothing itself: a bad text is remembered, and each read then
 * fails through find() with its own key in the message. The typed readers all go through find(),
 * then hand the value to a json or models reader and wrap its error with failure().
 */
#include "shell/command_args.hpp"

#include <fmt/format.h>

namespace quorvex_lib::shell {

CommandArgs::CommandArgs(std::string_view command, std::string_view text) : command_(command) {
  auto parsed = json::parse_strict(text);
  if (!parsed) {
    // Rendered now because the position is worked out from the text, which is not kept.
    unreadable_ = json::to_error(parsed.error(), text).to_string();
  } else if (parsed->kind == json::Value::Kind::object) {
    object_ = std::move(*parsed);
  }
}

Error CommandArgs::failure(std::string_view key, std::string_view reason) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

Result<const json::Value*> CommandArgs::find(std::string_view key) const {
  if (unreadable_) return fail(failure(key, *unreadable_));
  if (!object_) {
    return fail(failure(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                         command_, key)));
  }
  // The scan runs to the end instead of stopping at the first match, so a repeated key is caught:
  // reading "id" from {"id":"a","id":"b"} fails. The pointer returned leads into object_ and is
  // valid only while this object lives.
  const json::Value* found = nullptr;
  for (const auto& member : object_->members) {
    if (member.key != key) continue;
    if (found != nullptr) return fail(failure(key, fmt::format("duplicate field `{}`", key)));
    found = &member.value;
  }
  return found;
}

template <typename T>
Result<T> CommandArgs::required(std::string_view key, Reader<T> read) const {
  const json::Value* value = TRY(find(key));
  // Only a missing key stops here; a null value goes on to the reader.
  if (value == nullptr) return fail(failure(key, fmt::format("command {} missing required key {}", command_, key)));
  auto read_value = read(*value);
  if (!read_value) return fail(failure(key, read_value.error().message));
  return std::move(*read_value);
}

Result<std::string> CommandArgs::required_string(std::string_view key) const {
  return required<std::string>(key, json::read_string);
}

Result<std::uint64_t> CommandArgs::required_u64(std::string_view key) const {
  return required<std::uint64_t>(key, json::read_u64);
}

Result<models::AppSettings> CommandArgs::required_settings(std::string_view key) const {
  const json::Value* value = TRY(find(key));
  if (value == nullptr) return fail(failure(key, fmt::format("command {} missing required key {}", command_, key)));
  auto settings = models::settings_from_value(*value);
  // Uses the error's whole chain, where required() takes only the message.
  if (!settings) return fail(failure(key, settings.error().chain()));
  return std::move(*settings);
}

Result<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
  return optional<bool>(key, json::read_bool);
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  return optional<std::string>(key, json::read_string);
}

Result<std::optional<std::int64_t>> CommandArgs::optional_i64(std::string_view key) const {
  return optional<std::int64_t>(key, json::read_i64);
}

Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
  return optional<std::uint64_t>(key, json::read_u64);
}

}  // namespace quorvex_lib::shell
