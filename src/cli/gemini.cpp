// gemini: set-key, test, clear, eval and auto-triage.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/settings_edit.hpp"
#include "core/text.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>

namespace quorvex_lib::cli {
namespace {

// Manages the Gemini key from the terminal, runs an evaluation and switches automatic triage. Each
// command opens its own agent and prints its success line only after the agent's call came back
// without an error. A new key travels from the argument or standard input through key_to_test() to
// the agent, which tests it before storing it. The triage switch goes through edit_settings()
// instead, like the other plain settings.
constexpr const char* kNoKey = "No API key provided.";
constexpr const char* kKeyNeeded = "Provide the key as an argument or use --stdin.";

struct SetKeyArgs {
  std::optional<std::string> key;
  bool from_stdin = false;
};

struct JsonArgs {
  bool json = false;
};

struct StateArgs {
  std::string state;
};

Result<std::string> read_standard_input() {
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
  // fread gives 0 both at the end of the input and on a failure; ferror tells the two apart, so a
  // partly read key is not taken for a whole one.
  if (std::ferror(stdin)) return fail("read standard input");
  // The check waits for the whole text, because a character of several bytes may be split between
  // two blocks of 4096.
  if (!text::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// The key as the user gave it; never echoed anywhere.
Result<std::string> key_to_test(const SetKeyArgs& args) {
  // Standard input wins when a key is given as an argument too.
  if (args.from_stdin) {
    const std::string text = TRY(read_standard_input());
    const auto trimmed = text::trim(text);
    // Piped input often ends with a line break, which trimming removes: "abc\n" becomes "abc".
    // Input of white space alone counts as no key.
    if (trimmed.empty()) return fail(kNoKey);
    return std::string(trimmed);
  }
  if (!args.key) return fail(kKeyNeeded);
  // An argument is used as it stands, without trimming; only an empty one is refused.
  if (args.key->empty()) return fail(kNoKey);
  return *args.key;
}

Result<void> set_key(const SetKeyArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const std::string key = TRY(key_to_test(args));
  // The agent stores the key only when the test succeeds, so a failure ends the command here with
  // no success line. The settings it gives back are not needed.
  TRY(agent->test_gemini_key(key));
  say("Gemini key stored and verified.\n");
  return {};
}

Result<void> print_evaluation(const gemini::GeminiReply& reply, bool as_json) {
  if (as_json) {
    // Generic values: the usage keys print in ascending byte order.
    nlohmann::json usage;
    try {
      usage = nlohmann::json::parse(json::dump(gemini::to_json(reply.usage)));
    } catch (const std::exception& error) {
      return fail(fmt::format("serialize JSON: {}", error.what()));
    }
    json::Json object = json::Json::object();
    object["evaluation"] = reply.text;
    // The two JSON types differ, so the sorted usage is handed over as text and parsed again.
    object["usage"] = json::Json::parse(usage.dump());
    write_out(json::dump_pretty(object) + "\n");
    return {};
  }
  say("{}\n", Lines{reply.text});
  // The token counts appear only along with a cost estimate; without one the reply's text stands
  // alone. The JSON form carries the usage either way.
  if (const auto& cost = reply.usage.estimated_cost_usd) {
    say("\n[{} prompt + {} output tokens \xC2\xB7 est. ${}]\n", reply.usage.prompt_tokens, reply.usage.output_tokens,
        fixed(*cost, 6));
  }
  return {};
}

}  // namespace

void add_gemini_command(Grammar& grammar) {
  CLI::App& gemini = grammar.command(grammar.root(), "gemini", "Manage the optional Google Gemini assist");

  auto key_args = std::make_shared<SetKeyArgs>();
  CLI::App& set_key_command = grammar.command(gemini, "set-key", "Store and verify a Gemini API key");
  grammar.optional_positional(set_key_command, "KEY", key_args->key,
                              "The API key (omit and use --stdin to avoid shell history)");
  set_key_command.add_flag("--stdin", key_args->from_stdin, "Read the key from standard input");
  grammar.on_run(set_key_command, [key_args] { return set_key(*key_args); });

  CLI::App& test = grammar.command(gemini, "test", "Re-test the stored key");
  grammar.on_run(test, []() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    // No key is given, which makes the agent test the stored one.
    TRY(agent->test_gemini_key(std::nullopt));
    say("Gemini key verified.\n");
    return {};
  });

  CLI::App& clear = grammar.command(gemini, "clear", "Remove the stored key");
  grammar.on_run(clear, []() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    TRY(agent->clear_gemini_key());
    say("Gemini key removed.\n");
    return {};
  });

  auto eval_args = std::make_shared<JsonArgs>();
  CLI::App& eval = grammar.command(gemini, "eval", "Run a full-system Gemini evaluation");
  grammar.json_flag(eval, eval_args->json, "Emit machine-readable JSON");
  grammar.on_run(eval, [eval_args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    const auto reply = TRY(agent->gemini_system_eval());
    return print_evaluation(reply, eval_args->json);
  });

  auto triage_args = std::make_shared<StateArgs>();
  CLI::App& triage = grammar.command(gemini, "auto-triage", "Toggle daily auto-triage of borderline issues");
  grammar.choice_positional(triage, "STATE", triage_args->state, {"on", "off"});
  grammar.on_run(triage, [triage_args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    // The grammar is given only "on" and "off" as choices, so whatever is not "on" means off.
    const bool on = triage_args->state == "on";
    // This changes the stored switch and nothing else; no triage pass is started from here.
    TRY(edit_settings(*agent, [on](models::AppSettings& settings) -> Result<bool> {
      settings.gemini_auto_triage = on;
      return true;
    }));
    say("Gemini auto-triage: {}\n", triage_args->state);
    return {};
  });
}

}  // namespace quorvex_lib::cli
