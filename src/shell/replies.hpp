// The page's answers as the toolkit passes them on: compact JSON on success,
// the failure text as one JSON string otherwise.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "shell/window_shell.hpp"

#include <string_view>

namespace quorvex_lib::shell {

CommandReply failure_reply(std::string_view text);
// The answer's JSON, or its error's outermost message.
CommandReply reply_from(const Result<json::Json>& answer);

}  // namespace quorvex_lib::shell
