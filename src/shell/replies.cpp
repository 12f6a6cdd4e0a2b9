#include "shell/replies.hpp"

#include <string>

namespace quorvex_lib::shell {

CommandReply failure_reply(std::string_view text) { return {false, json::dump(json::Json(std::string(text)))}; }

CommandReply reply_from(const Result<json::Json>& answer) {
  if (!answer) return failure_reply(answer.error().to_string());
  return {true, json::dump(*answer)};
}

}  // namespace quorvex_lib::shell
