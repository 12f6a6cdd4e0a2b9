#include "playbooks/catalog.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "platform/profile.hpp"
#include "store/data_dir.hpp"

#include <sys/stat.h>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <exception>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace quorvex_lib::playbooks {

namespace {

constexpr std::string_view kParseContext = "parse playbooks yaml";
constexpr std::string_view kReadContext = "read external playbooks";
constexpr std::string_view kLogPrefix = "log:";

// Some three hundred times the built-in catalogue on disk, and some three
// hundred times its nodes (about 550) once parsed: the nodes, not the bytes,
// are what parsing spends memory on.
constexpr std::size_t kMaxCatalogFileBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kMaxNodes = 200'000;

// Far deeper than any catalogue; a bound keeps the check off the stack's end.
constexpr std::size_t kMaxDepth = 64;

// yaml-cpp keeps a repeated key as a second pair instead of rejecting it, so
// every mapping of the document is checked here, also inside values the
// schema ignores. An alias shares its anchor's node (and its source
// position): each collection is walked once, which also ends the cycle of a
// self-referencing alias.
class UniqueKeyCheck {
 public:
  Result<void> check(const YAML::Node& node, const std::string& where, std::size_t depth = 0) {
    if (!node.IsSequence() && !node.IsMap()) return {};
    if (depth > kMaxDepth) return fail(fmt::format("{}: nested too deeply", where));
    const YAML::Mark mark = node.Mark();
    if (!visited_.emplace(mark.line, mark.column).second) return {};
    if (node.IsSequence()) {
      for (std::size_t index = 0; index < node.size(); ++index) {
        TRY(check(node[index], fmt::format("{}[{}]", where, index), depth + 1));
      }
      return {};
    }
    std::set<std::string> seen;
    for (const auto& pair : node) {
      const std::string key = pair.first.IsScalar() ? pair.first.Scalar() : std::string();
      if (pair.first.IsScalar() && !seen.insert(key).second) {
        return fail(fmt::format("{}: duplicate key `{}`", where, key));
      }
      TRY(check(pair.second, where.empty() ? key : fmt::format("{}.{}", where, key), depth + 1));
    }
    return {};
  }

 private:
  std::set<std::pair<int, int>> visited_;
};

std::optional<YAML::Node> value_of(const YAML::Node& map, std::string_view key) {
  for (const auto& pair : map) {
    if (pair.first.IsScalar() && pair.first.Scalar() == key) return pair.second;
  }
  return std::nullopt;
}

Result<std::string> text_value(const YAML::Node& value, const std::string& where) {
  if (!value.IsScalar()) return fail(fmt::format("{}: expected a text value", where));
  return value.Scalar();
}

Result<YAML::Node> required(const YAML::Node& map, std::string_view key, const std::string& where) {
  auto value = value_of(map, key);
  if (!value) return fail(fmt::format("{}: missing field `{}`", where, key));
  return *value;
}

Result<std::string> required_text(const YAML::Node& map, std::string_view key, const std::string& where) {
  const YAML::Node value = TRY(required(map, key, where));
  return text_value(value, fmt::format("{}.{}", where, key));
}

// An absent key and an explicit null both mean "none".
Result<std::optional<std::string>> optional_text(const YAML::Node& map, std::string_view key,
                                                 const std::string& where) {
  auto value = value_of(map, key);
  if (!value || value->IsNull()) return std::optional<std::string>();
  return TRY(text_value(*value, fmt::format("{}.{}", where, key)));
}

// Plain decimal digits only: a quoted number is text, "-1" and values past
// 2^32 - 1 are out of range.
Result<std::optional<std::uint32_t>> optional_event_id(const YAML::Node& map, const std::string& where) {
  auto value = value_of(map, "event_id");
  if (!value || value->IsNull()) return std::optional<std::uint32_t>();
  const std::string field = where + ".event_id";
  if (!value->IsScalar() || value->Tag() != "?") {
    return fail(fmt::format("{}: expected an integer from 0 to 4294967295", field));
  }
  const std::string& digits = value->Scalar();
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || digits.front() == '-' || error != std::errc() || end != digits.data() + digits.size()) {
    return fail(fmt::format("{}: expected an integer from 0 to 4294967295", field));
  }
  return std::optional<std::uint32_t>(number);
}

Result<MatchRule> read_match(const YAML::Node& map, const std::string& where) {
  if (!map.IsMap()) return fail(fmt::format("{}: expected a mapping", where));
  MatchRule rule;
  rule.kind = TRY(optional_text(map, "kind", where));
  rule.category = TRY(optional_text(map, "category", where));
  rule.fingerprint_prefix = TRY(optional_text(map, "fingerprint_prefix", where));
  rule.event_id = TRY(optional_event_id(map, where));
  rule.provider = TRY(optional_text(map, "provider", where));
  rule.level = TRY(optional_text(map, "level", where));
  return rule;
}

Result<std::vector<std::string>> read_steps(const YAML::Node& map, const std::string& where) {
  const YAML::Node steps = TRY(required(map, "steps", where));
  const std::string field = where + ".steps";
  if (!steps.IsSequence()) return fail(fmt::format("{}: expected a sequence of text", field));
  std::vector<std::string> result;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    result.push_back(TRY(text_value(steps[index], fmt::format("{}[{}]", field, index))));
  }
  return result;
}

Result<Playbook> read_playbook(const YAML::Node& node, const std::string& where) {
  if (!node.IsMap()) return fail(fmt::format("{}: expected a mapping", where));
  Playbook playbook;
  playbook.id = TRY(required_text(node, "id", where));
  playbook.match = TRY(read_match(TRY(required(node, "match", where)), where + ".match"));
  playbook.title = TRY(required_text(node, "title", where));
  playbook.summary = TRY(required_text(node, "summary", where));
  playbook.severity = TRY(required_text(node, "severity", where));
  playbook.steps = TRY(read_steps(node, where));
  return playbook;
}

// What copying a document into playbooks would spend. yaml-cpp keeps one
// node for an anchor and all its aliases, but each alias of a playbook or of
// a list of steps becomes a copy of its own: a few megabytes of aliases stand
// for gigabytes. The bounds lie far past any catalogue written by hand (the
// built-in one has 24 playbooks, about a hundred steps and 13 kB of text).
struct Expansion {
  static constexpr std::uint64_t kMaxPlaybooks = 10'000;
  static constexpr std::uint64_t kMaxSteps = 100'000;
  static constexpr std::uint64_t kMaxCharacters = 16 * 1024 * 1024;

  std::uint64_t playbooks = 0;
  std::uint64_t steps = 0;
  std::uint64_t characters = 0;

  // Sums saturate: a count past its bound only needs to stay past it.
  Expansion& operator+=(const Expansion& other) {
    playbooks = saturating_add(playbooks, other.playbooks);
    steps = saturating_add(steps, other.steps);
    characters = saturating_add(characters, other.characters);
    return *this;
  }

  bool within_bounds() const {
    return playbooks <= kMaxPlaybooks && steps <= kMaxSteps && characters <= kMaxCharacters;
  }

 private:
  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  }
};

// Counts the playbooks, steps and characters the copy would make, each
// shared node once: the count of a playbook or of its steps is kept with its
// node, so a thousand aliases cost a thousand additions, not a thousand walks.
// Values of the wrong type count nothing; the copy rejects them afterwards.
class ExpansionCount {
 public:
  Expansion of_list(const YAML::Node& list) {
    Expansion total;
    for (const auto& entry : list) {
      total += remembered(entry, [this](const YAML::Node& node) { return of_playbook(node); });
    }
    return total;
  }

 private:
  static std::uint64_t characters_of(const YAML::Node& node) { return node.IsScalar() ? node.Scalar().size() : 0; }

  Expansion of_playbook(const YAML::Node& node) {
    Expansion total{.playbooks = 1};
    if (!node.IsMap()) return total;
    for (const auto& pair : node) {
      total.characters += characters_of(pair.second);
      if (pair.second.IsMap()) {
        for (const auto& rule : pair.second) total.characters += characters_of(rule.second);
      }
      if (pair.first.IsScalar() && pair.first.Scalar() == "steps") {
        total += remembered(pair.second, [](const YAML::Node& steps) { return of_steps(steps); });
      }
    }
    return total;
  }

  static Expansion of_steps(const YAML::Node& steps) {
    Expansion total;
    if (!steps.IsSequence()) return total;
    for (const auto& step : steps) total += Expansion{.steps = 1, .characters = characters_of(step)};
    return total;
  }

  // A node's count, worked out at its first meeting. Nodes are told apart by
  // their place in the text, which an alias shares with its anchor, and then
  // by identity.
  template <typename Count>
  Expansion remembered(const YAML::Node& node, Count count) {
    const YAML::Mark mark = node.Mark();
    auto& known = memo_[{mark.line, mark.column}];
    for (const auto& [seen, expansion] : known) {
      if (seen.is(node)) return expansion;
    }
    const Expansion expansion = count(node);
    known.emplace_back(node, expansion);
    return expansion;
  }

  std::map<std::pair<int, int>, std::vector<std::pair<YAML::Node, Expansion>>> memo_;
};

Result<PlaybookCatalog> read_document(const YAML::Node& document) {
  TRY(UniqueKeyCheck().check(document, ""));
  if (!document.IsMap()) return fail("expected a mapping with the key `playbooks`");
  const YAML::Node list = TRY(required(document, "playbooks", "document"));
  if (!list.IsSequence()) return fail("playbooks: expected a sequence");
  if (!ExpansionCount().of_list(list).within_bounds()) {
    return fail(fmt::format("playbooks: more than {} playbooks, {} steps or {} characters once aliases are expanded",
                            Expansion::kMaxPlaybooks, Expansion::kMaxSteps, Expansion::kMaxCharacters));
  }
  std::vector<Playbook> playbooks;
  for (std::size_t index = 0; index < list.size(); ++index) {
    playbooks.push_back(TRY(read_playbook(list[index], fmt::format("playbooks[{}]", index))));
  }
  return PlaybookCatalog(std::move(playbooks));
}

// Counts the nodes of the text's documents without building them: yaml-cpp
// spends some five hundred bytes on each node it builds, so a text of
// megabytes of "a," would cost gigabytes before any of it could be looked at.
class NodeCount final : public YAML::EventHandler {
 public:
  std::uint64_t nodes() const { return nodes_; }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { ++nodes_; }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { ++nodes_; }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { ++nodes_; }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    ++nodes_;
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    ++nodes_;
  }
  void OnMapEnd() override {}

 private:
  std::uint64_t nodes_ = 0;
};

struct TextShape {
  std::size_t documents = 0;  // 0, 1, or 2 for "two or more"
  std::uint64_t nodes = 0;
};

// Worked out here rather than with YAML::LoadAll, which on some malformed
// text (a stray leading ",") is handed one empty document after another and
// never returns, eating memory as it goes.
TextShape shape_of(const std::string& yaml_text) {
  std::istringstream input(yaml_text);
  YAML::Parser parser(input);
  NodeCount count;
  TextShape shape;
  while (shape.documents < 2 && parser.HandleNextDocument(count)) ++shape.documents;
  shape.nodes = count.nodes();
  return shape;
}

Result<PlaybookCatalog> parse_unchecked(std::string_view yaml_text) {
  if (!text::is_valid_utf8(yaml_text)) return fail("the text is not valid UTF-8");
  try {
    const std::string text(yaml_text);
    const TextShape shape = shape_of(text);
    if (shape.documents == 0) return fail("the text holds no YAML document");
    if (shape.documents > 1) return fail("the text holds more than one YAML document");
    if (shape.nodes > kMaxNodes) return fail(fmt::format("the text holds more than {} nodes", kMaxNodes));
    return read_document(YAML::Load(text));
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

// True when something, a link or a FIFO included, stands under the name:
// such a file is read (and refused) rather than passed over for the
// built-in text.
bool name_taken(const std::filesystem::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0;
}

Result<std::string> read_catalog_text(const std::filesystem::path& file) {
  auto content = files::read_own_file(file, kMaxCatalogFileBytes);
  if (!content) return fail(std::move(content.error()).context(std::string(kReadContext)));
  if (!text::is_valid_utf8(*content)) {
    return fail(Error("the file is not valid UTF-8").context(std::string(kReadContext)));
  }
  return std::move(*content);
}

}  // namespace

const Playbook* PlaybookCatalog::find_for_fingerprint(std::string_view fingerprint) const {
  const bool log_fingerprint = fingerprint.starts_with(kLogPrefix);
  for (const Playbook& playbook : playbooks_) {
    const auto& prefix = playbook.match.fingerprint_prefix;
    if (!prefix || !fingerprint.starts_with(*prefix)) continue;
    const auto& kind = playbook.match.kind;
    const bool log_kind = kind && *kind == "log";
    if (log_fingerprint && !log_kind && !(!kind && prefix->starts_with(kLogPrefix))) continue;
    if (!log_fingerprint && log_kind) continue;
    return &playbook;
  }
  return nullptr;
}

Result<PlaybookCatalog> parse_catalog(std::string_view yaml_text) {
  return with_context(parse_unchecked(yaml_text), kParseContext);
}

Result<PlaybookCatalog> read_catalog(const CatalogSources& sources) {
  if (name_taken(sources.file)) return parse_catalog(TRY(read_catalog_text(sources.file)));
  if (sources.source_tree_file && platform::path_exists(*sources.source_tree_file)) {
    // A development convenience only: an unreadable source-tree file falls
    // through to the built-in text without a word.
    if (auto content = read_catalog_text(*sources.source_tree_file)) return parse_catalog(*content);
  }
  return parse_catalog(detail::builtin_catalog_text);
}

PlaybookCatalog load_catalog(const CatalogSources& sources) {
  auto catalog = read_catalog(sources);
  if (catalog) return std::move(*catalog);
  LOG_ERROR(kLogTarget, fmt::format("failed to load playbooks: {}", catalog.error().to_string()));
  return PlaybookCatalog();
}

CatalogSources process_catalog_sources() {
  CatalogSources sources{store::data_dir() / kCatalogFileName, std::nullopt};
#ifndef NDEBUG
  // Development builds read the catalogue being edited in the source tree,
  // so a changed playbook shows without rebuilding.
  sources.source_tree_file = std::filesystem::path(QUORVEX_SOURCE_DIR) / "playbooks" / kCatalogFileName;
#endif
  return sources;
}

const PlaybookCatalog& ProcessCatalog::get() const {
  static const PlaybookCatalog catalog = load_catalog(process_catalog_sources());
  return catalog;
}

}  // namespace quorvex_lib::playbooks
