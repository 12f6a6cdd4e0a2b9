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
  // `text` is the argument object as JSON text; anything that is not one
  // object fails every read with the "bytes payload" reason.
  CommandArgs(std::string_view command, std::string_view text);

  // A required value: present and not null.
  Result<std::string> required_string(std::string_view key) const;
  Result<models::AppSettings> required_settings(std::string_view key) const;
  // An optional value: a missing key and null both give none.
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;

 private:
  // The key's value; null when the key is missing. A key given twice fails.
  Result<const json::Value*> find(std::string_view key) const;
  Error failure(std::string_view key, std::string_view reason) const;
  template <typename T, typename Reader>
  Result<std::optional<T>> optional(std::string_view key, Reader read) const;

  std::string command_;
  std::optional<json::Value> object_;
};

}  // namespace quorvex_lib::shell
