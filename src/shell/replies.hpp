// The page's answers as the toolkit passes them on: compact JSON on success,
// the failure text as one JSON string otherwise.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "shell/window_shell.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvex_lib::shell {

CommandReply failure_reply(std::string_view text);

// The most one call of the page may bring: its id, command name and argument
// text, in UTF-8 bytes. The page never sends that much (the largest,
// update_settings with thousands of paths, stays far below); the toolkit has
// read the call by then, but the program parses and logs none of it.
inline constexpr std::size_t kMaxCallBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kCallTooLarge = "Command arguments are too large";
// The refusal of a call of `bytes`, logged with its size alone; absent when
// the call is within the limit.
std::optional<CommandReply> refuse_oversized_call(std::size_t bytes);
// The answer's JSON, or its error's outermost message.
CommandReply reply_from(const Result<json::Json>& answer);

// Runs `body`, which answers through the reply it is given. An exception
// that escapes it answers the call with "Command {name} failed: {what}"
// (unless it had answered already) and writes one ERROR line: a fault in
// one command never ends the program.
void answer_guarded(std::string_view command, const Reply& reply, const std::function<void(const Reply&)>& body);

}  // namespace quorvex_lib::shell
