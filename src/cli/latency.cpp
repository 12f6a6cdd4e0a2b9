// latency: list, add, rename and remove reachability targets.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/settings_edit.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <memory>

namespace quorvex_lib::cli {
namespace {

constexpr const char* kEmptyUrl = "Latency target URL must not be empty.";

struct JsonArgs {
  bool json = false;
};

// Shared by add, rename and remove. The label stays empty for remove, which does not register the
// option.
struct TargetArgs {
  std::string url;
  std::optional<std::string> label;
};

// The settings reader trims every stored URL, so a URL is compared, and
// stored, as it will read back.
bool same_url(const models::LatencyTarget& target, std::string_view url) {
  // Only the typed URL needs trimming, as stored ones are already trimmed. " EXAMPLE " therefore
  // matches a stored "example".
  return text::equals_ignore_ascii_case(target.url, text::trim(url));
}

Result<void> list_targets(const JsonArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto settings = TRY(agent->get_settings());
  // JSON is handled before the empty check, so an empty list is still printed as JSON.
  if (args.json) {
    return print_json(json::array_of(settings.latency_targets));
  }
  if (settings.latency_targets.empty()) {
    say("No latency targets.\n");
    return {};
  }
  for (const auto& target : settings.latency_targets) {
    // The label passes through shown_text before padding, so the width of 14 applies to the text
    // that is displayed.
    say("{} {}\n", pad_right(shown_text(target.display_label()), 14), target.url);
  }
  return {};
}

Result<void> add_target(const TargetArgs& args) {
  // A blank URL would be dropped when the settings are next read.
  if (text::is_blank(args.url)) return fail(kEmptyUrl);
  auto agent = TRY(agent::AgentState::init());
  // The duplicate test and the append run in one edit callback, on the same settings object. The
  // callback's boolean says whether the list changed and comes back as `added`.
  const bool added = TRY(edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    auto& targets = settings.latency_targets;
    if (std::ranges::any_of(targets, [&](const auto& target) { return same_url(target, args.url); })) return false;
    // The URL is stored trimmed, so later lookups with same_url find it. A missing label is passed
    // on as an empty string.
    targets.push_back(models::LatencyTarget::make(std::string(text::trim(args.url)), args.label.value_or("")));
    return true;
  }));
  if (added) {
    say("Added latency target {}.\n", args.url);
  } else {
    say("Target {} already exists.\n", args.url);
  }
  return {};
}

// The loop does not stop at the first match, so all entries with this URL get the new label. The
// label is trimmed before storing, while the message shows it as typed.
Result<void> rename_target(const TargetArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const std::string label = args.label.value_or("");
  const bool renamed = TRY(edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    bool any = false;
    for (auto& target : settings.latency_targets) {
      if (!same_url(target, args.url)) continue;
      target.label = std::string(text::trim(label));
      any = true;
    }
    return any;
  }));
  // No match is a failure here, whereas remove_target reports it and succeeds.
  if (!renamed) return fail(fmt::format("No latency target with URL {}.", args.url));
  say("Renamed {} to '{}'.\n", args.url, label);
  return {};
}

Result<void> remove_target(const TargetArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const bool removed = TRY(edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    // erase_if returns how many entries it dropped, so the result is true if at least one matched.
    // Duplicates of the URL go together.
    return std::erase_if(settings.latency_targets, [&](const auto& target) { return same_url(target, args.url); }) > 0;
  }));
  if (removed) {
    say("Removed latency target {}.\n", args.url);
  } else {
    say("No latency target with URL {}.\n", args.url);
  }
  return {};
}

}  // namespace

// Each command gets its own argument object, shared between the parser's bindings and the body's
// lambda, so values given to one command cannot reach another.
void add_latency_command(Grammar& grammar) {
  CLI::App& latency = grammar.command(grammar.root(), "latency", "Manage internet-reachability (latency) targets");

  auto list_args = std::make_shared<JsonArgs>();
  CLI::App& list = grammar.command(latency, "list", "");
  grammar.json_flag(list, list_args->json, "Emit machine-readable JSON");
  grammar.on_run(list, [list_args] { return list_targets(*list_args); });

  auto add_args = std::make_shared<TargetArgs>();
  CLI::App& add = grammar.command(latency, "add", "Add a target URL with an optional friendly name");
  grammar.text_positional(add, "URL", add_args->url);
  grammar.text_option(add, "--label", "LABEL", add_args->label);
  grammar.on_run(add, [add_args] { return add_target(*add_args); });

  auto rename_args = std::make_shared<TargetArgs>();
  CLI::App& rename = grammar.command(latency, "rename", "Rename an existing target's label");
  grammar.text_positional(rename, "URL", rename_args->url);
  // The label is mandatory here but optional for add. An explicit empty value, `--label=`, still
  // counts as given and clears the stored label.
  grammar.text_option(rename, "--label", "LABEL", rename_args->label)->required();
  grammar.on_run(rename, [rename_args] { return rename_target(*rename_args); });

  auto remove_args = std::make_shared<TargetArgs>();
  CLI::App& remove = grammar.command(latency, "remove", "Remove a target by URL");
  grammar.text_positional(remove, "URL", remove_args->url);
  grammar.on_run(remove, [remove_args] { return remove_target(*remove_args); });
}

}  // namespace quorvex_lib::cli
