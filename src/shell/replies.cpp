/*
 * Turns command results and failures into the replies the page receives, and sees that a command
 * that throws still gets one. Failures share failure_reply, so the page gets them all in one form.
 */
#include "shell/replies.hpp"

#include "logbook/log.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>

namespace quorvex_lib::shell {

// Dumping through JSON adds the quotes and escapes: no "x" here becomes "no \"x\" here".
CommandReply failure_reply(std::string_view text) { return {false, json::dump(json::Json(std::string(text)))}; }

std::optional<CommandReply> refuse_oversized_call(std::size_t bytes) {
  // The limit itself passes: 16777216 bytes are accepted, 16777217 refused.
  if (bytes <= kMaxCallBytes) return std::nullopt;
  LOG_WARN(kLogTarget, "refused a command over the size limit", {"bytes", bytes});
  return failure_reply(kCallTooLarge);
}

CommandReply reply_from(const Result<json::Json>& answer) {
  if (!answer) return failure_reply(answer.error().to_string());
  return {true, json::dump(*answer)};
}

void answer_guarded(std::string_view command, const Reply& reply, const std::function<void(const Reply&)>& body) {
  // Set before the reply runs, so a reply that throws is not answered twice.
  auto answered = std::make_shared<bool>(false);
  // The body may keep this copy and answer after answer_guarded has returned, so the flag is
  // shared, not a local. Returning without an answer is therefore no failure.
  const Reply once = [reply, answered](CommandReply outcome) {
    *answered = true;
    reply(std::move(outcome));
  };
  std::string what;
  try {
    body(once);
    return;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "unknown exception";
  }
  LOG_ERROR(kLogTarget, "command failed unexpectedly", {"command", std::string(command)}, {"error", what});
  if (!*answered) reply(failure_reply(fmt::format("Command {} failed: {}", command, what)));
}

}  // namespace quorvex_lib::shell
