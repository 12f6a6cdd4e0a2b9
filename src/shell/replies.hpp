// The page's answers as the toolkit passes them on: compact JSON on success,
// the failure text as one JSON string otherwise.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "shell/window_shell.hpp"

#include <functional>
#include <string_view>

namespace quorvex_lib::shell {

CommandReply failure_reply(std::string_view text);
// The answer's JSON, or its error's outermost message.
CommandReply reply_from(const Result<json::Json>& answer);

// Runs `body`, which answers through the reply it is given. An exception
// that escapes it answers the call with "Command {name} failed: {what}"
// (unless it had answered already) and writes one ERROR line: a fault in
// one command never ends the program.
void answer_guarded(std::string_view command, const Reply& reply, const std::function<void(const Reply&)>& body);

}  // namespace quorvex_lib::shell
