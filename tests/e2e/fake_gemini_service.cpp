// fake_gemini_service: the tests' fake Gemini service (tests/support) as a
// process of its own, for suites that drive the real programs from outside.
//
// It listens on 127.0.0.1 and prints {"port": N} as its first line. Then it
// reads one JSON object a line from standard input and answers each with one
// line on standard output:
//   {"op": "default", REPLY}   every generate request gets REPLY from now on
//   {"op": "push", "for": KIND, REPLY}
//                              the next request of KIND gets REPLY; a triage
//                              names its issue's title too ("issue": T)
//   {"op": "listing", REPLY}   every model listing (GET) gets REPLY
//   {"op": "requests"}         answers the requests so far as a JSON array of
//                              {method, target, kind, api_key, user_text}
//                              (kind "other" for a request of none of them);
//                              with "kind": KIND only those of KIND
// where KIND is "key_test", "evaluation", "lookup", "triage", "group_summary",
// "listing" or "any". The programs send requests of their own (a triage after
// a scan, a model listing when a page asks), so a test says which request a
// reply is for. REPLY is "text": T (a generate answer; "prompt_tokens" and
// "output_tokens" optional) or "status": S with "body": B (a JSON value) or
// "raw_body": R (the body's text exactly, which need not be JSON), plus an
// optional "delay_ms". Other requests answer {"ok": true}, a malformed one {"error": …}.
// It ends when standard input closes.
#include "support/fake_gemini.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using quorvex_test::Answers;
using quorvex_test::FakeGemini;
using quorvex_test::FakeReply;
using quorvex_test::RequestKind;

// The kind a command names under `field`; throws for a missing or unknown one.
std::optional<RequestKind> named_kind(const nlohmann::json& command, const char* field) {
  const std::string name = command.at(field).get<std::string>();
  std::optional<RequestKind> kind;
  if (!quorvex_test::kind_from_name(name, kind)) throw std::invalid_argument("unknown kind: " + name);
  return kind;
}

Answers answers_from(const nlohmann::json& command) {
  Answers answers{named_kind(command, "for"), ""};
  if (answers.kind == RequestKind::triage) answers.issue_title = command.at("issue").get<std::string>();
  return answers;
}

FakeReply reply_from(const nlohmann::json& command) {
  FakeReply reply =
      command.contains("text")
          ? FakeReply::text(command.at("text").get<std::string>(), command.value("prompt_tokens", 100U),
                            command.value("output_tokens", 20U))
          : FakeReply::json(command.value("status", 200), command.value("body", nlohmann::json::object()));
  if (command.contains("raw_body")) reply.body = command.at("raw_body").get<std::string>();
  reply.delay = std::chrono::milliseconds(command.value("delay_ms", 0));
  return reply;
}

nlohmann::json request_log(const FakeGemini& fake, const nlohmann::json& command) {
  const auto kind = command.contains("kind") ? named_kind(command, "kind") : std::nullopt;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& request : kind ? fake.requests(*kind) : fake.requests()) {
    out.push_back({{"method", request.method},
                   {"target", request.target},
                   {"kind", request.kind() ? quorvex_test::kind_name(*request.kind()) : std::string_view("other")},
                   {"api_key", request.header("x-goog-api-key")},
                   {"user_text", request.user_text()}});
  }
  return out;
}

nlohmann::json run(FakeGemini& fake, const nlohmann::json& command) {
  const std::string op = command.value("op", "");
  if (op == "requests") return request_log(fake, command);
  if (op == "default") {
    fake.set_default(reply_from(command));
  } else if (op == "push") {
    fake.push(answers_from(command), reply_from(command));
  } else if (op == "listing") {
    fake.set_listing_reply(reply_from(command));
  } else {
    return {{"error", "unknown op: " + op}};
  }
  return {{"ok", true}};
}

}  // namespace

int main() {
  FakeGemini fake;
  std::cout << nlohmann::json{{"port", fake.port()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json answer;
    try {
      answer = run(fake, nlohmann::json::parse(line));
    } catch (const std::exception& error) {
      answer = {{"error", error.what()}};
    }
    std::cout << answer.dump() << std::endl;
  }
  return 0;
}
