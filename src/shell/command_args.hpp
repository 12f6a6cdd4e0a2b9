// Reading the page's arguments of one command. Every failure is the whole
// text the page receives: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include "core/error.hpp"
#include "core/json_reader.hpp"
#include "models/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::shell {

class CommandArgs {
 public:
  // `text` is the argument object as JSON text. Text that is not JSON (a
  // lone surrogate escape among others) fails every read with the reader's
  // description and position; JSON that is not one object fails with the
  // "bytes payload" reason.
  CommandArgs(std::string_view command, std::string_view text);

  // Reads one value of the strict reader into a T.
  template <typename T>
  using Reader = json::ReadResult<T> (*)(const json::Value&);

  // A required value: present and not null.
  Result<std::string> required_string(std::string_view key) const;
  Result<std::uint64_t> required_u64(std::string_view key) const;
  Result<models::AppSettings> required_settings(std::string_view key) const;
  // An optional value: a missing key and null both give none.
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // An optional record that `read` makes of the value.
  template <typename T>
  Result<std::optional<T>> optional_record(std::string_view key, Reader<T> read) const;

 private:
  // The key's value; null when the key is missing. A key given twice fails.
  Result<const json::Value*> find(std::string_view key) const;
  Error failure(std::string_view key, std::string_view reason) const;
  template <typename T>
  Result<T> required(std::string_view key, Reader<T> read) const;
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key, Reader<T> read) const;

  std::string command_;
  std::optional<json::Value> object_;
  std::optional<std::string> unreadable_;  // why the text is not JSON, and where
};

template <typename T>
Result<std::optional<T>> CommandArgs::optional(std::string_view key, Reader<T> read) const {
  const json::Value* value = TRY(find(key));
  if (value == nullptr || value->kind == json::Value::Kind::null) return std::optional<T>();
  auto read_value = read(*value);
  if (!read_value) return fail(failure(key, read_value.error().message));
  return std::optional<T>(std::move(*read_value));
}

template <typename T>
Result<std::optional<T>> CommandArgs::optional_record(std::string_view key, Reader<T> read) const {
  return optional<T>(key, read);
}

}  // namespace quorvex_lib::shell
