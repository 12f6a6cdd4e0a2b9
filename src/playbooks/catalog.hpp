// The playbook catalogue: the plain-language titles, summaries, severities
// and steps that issues take, looked up by issue fingerprint. Users extend it
// by editing playbooks.yaml in the data directory; it is read once per process.
#pragma once

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::playbooks {

inline constexpr std::string_view kLogTarget = "quorvex_lib::playbooks";
inline constexpr std::string_view kCatalogFileName = "playbooks.yaml";

// Only `kind` and `fingerprint_prefix` take part in matching; the other keys
// are kept so a catalogue reads back whole.
struct MatchRule {
  std::optional<std::string> kind;
  std::optional<std::string> category;
  std::optional<std::string> fingerprint_prefix;
  std::optional<std::uint32_t> event_id;
  std::optional<std::string> provider;
  std::optional<std::string> level;

  friend bool operator==(const MatchRule&, const MatchRule&) = default;
};

struct Playbook {
  std::string id;
  MatchRule match;
  std::string title;
  std::string summary;
  std::string severity;  // as written; read with models::severity_from_str
  std::vector<std::string> steps;

  friend bool operator==(const Playbook&, const Playbook&) = default;
};

class PlaybookCatalog {
 public:
  PlaybookCatalog() = default;
  explicit PlaybookCatalog(std::vector<Playbook> playbooks) : playbooks_(std::move(playbooks)) {}

  // The first playbook in file order that serves `fingerprint` (not the
  // longest prefix), or null. "log:" fingerprints are served only by log
  // playbooks, every other fingerprint only by the rest.
  const Playbook* find_for_fingerprint(std::string_view fingerprint) const;

  const std::vector<Playbook>& playbooks() const { return playbooks_; }
  bool empty() const { return playbooks_.empty(); }

 private:
  std::vector<Playbook> playbooks_;
};

// Reads one YAML document strictly: exactly one document, all six keys of
// every entry present and of the right type, no key repeated in any mapping
// at any level. Keys the schema does not name are ignored. A text of more
// than 200,000 nodes is refused before any is built, and a document that,
// its aliases expanded, holds more than 10,000 playbooks, 100,000 steps or
// 16 MiB of text before anything is copied. Errors carry the context
// "parse playbooks yaml".
Result<PlaybookCatalog> parse_catalog(std::string_view yaml_text);

// Where the catalogue comes from when `file` does not exist: a development
// build first tries `source_tree_file`, then the built-in text.
struct CatalogSources {
  std::filesystem::path file;
  std::optional<std::filesystem::path> source_tree_file;
};

// Reads the catalogue as the process loads it. An existing file that cannot
// be read (a folder, a link, a FIFO, another user's file, more than 4 MiB,
// text that is not UTF-8) fails with the context "read external playbooks";
// nothing else is tried then.
Result<PlaybookCatalog> read_catalog(const CatalogSources& sources);

// The same, but never failing: an error is logged ("failed to load
// playbooks: " and the outermost context) and gives an empty catalogue.
PlaybookCatalog load_catalog(const CatalogSources& sources);

// The sources of this process: playbooks.yaml in the data directory, and in
// development builds the source tree's catalogue.
CatalogSources process_catalog_sources();

// The process-wide catalogue, loaded from process_catalog_sources() on first
// use (other threads wait for that load) and never reloaded:
//   if (const auto* playbook = CATALOG->find_for_fingerprint(fp)) ...
struct ProcessCatalog {
  const PlaybookCatalog& get() const;
  const PlaybookCatalog* operator->() const { return &get(); }
  const PlaybookCatalog& operator*() const { return get(); }
};
inline constexpr ProcessCatalog CATALOG{};

namespace detail {
// The built-in catalogue, compiled in from playbooks/playbooks.yaml; written
// unchanged to the data directory when no catalogue file is there.
extern const std::string_view builtin_catalog_text;
}  // namespace detail

}  // namespace quorvex_lib::playbooks
