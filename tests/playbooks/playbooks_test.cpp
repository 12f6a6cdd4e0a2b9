/*
 * Tests the playbook catalogue from YAML text to lookup by fingerprint. parse_catalog turns text
 * into an ordered list of playbooks or refuses the whole document, and find_for_fingerprint
 * returns the first entry that fits. read_catalog chooses the text: the user's file if one exists,
 * then a source-tree file, then the built-in text; load_catalog turns a failure into an empty
 * catalogue. CATALOG does this once per process, at first use, so the tests that use it must
 * prepare the data folder beforehand and each need a process of their own.
 */
#include "playbooks/catalog.hpp"

#include "support/foreign_files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorvex_lib::playbooks::CATALOG;
using quorvex_lib::playbooks::CatalogSources;
using quorvex_lib::playbooks::parse_catalog;
using quorvex_lib::playbooks::Playbook;
using quorvex_lib::playbooks::PlaybookCatalog;
using quorvex_lib::playbooks::read_catalog;
using quorvex_lib::playbooks::detail::builtin_catalog_text;
using quorvex_test::TempDir;

// Returns an empty catalogue when parsing fails, so the caller's checks fail in the normal way
// instead of reading an absent value.
PlaybookCatalog builtin() {
  auto catalog = parse_catalog(builtin_catalog_text);
  EXPECT_TRUE(catalog.has_value()) << (catalog ? "" : catalog.error().chain());
  return catalog ? *catalog : PlaybookCatalog();
}

// Builds one complete list entry. match_lines must be indented by six spaces and end with a line
// break, since it is pasted between "match:" and "title:". With empty match_lines the key has no
// value, so match is null and not an empty mapping. The title is "T " plus the id, which later
// replacements rely on.
std::string entry(std::string_view id, std::string_view match_lines) {
  return "  - id: " + std::string(id) + "\n    match:\n" + std::string(match_lines) + "    title: T " +
         std::string(id) + "\n    summary: S\n    severity: Warning\n    steps:\n      - one\n";
}

// Changes the first occurrence only and returns the text unchanged if there is none. The searched
// text must therefore follow the layout of entry() exactly, or a case would test the unmodified
// document.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

PlaybookCatalog catalog_of(const std::string& entries) {
  auto catalog = parse_catalog("playbooks:\n" + entries);
  EXPECT_TRUE(catalog.has_value()) << (catalog ? "" : catalog.error().chain());
  return catalog ? *catalog : PlaybookCatalog();
}

// Gives "none" for no match, so a failed comparison prints two readable ids and a null result is
// never dereferenced.
std::string found_id(const PlaybookCatalog& catalog, std::string_view fingerprint) {
  const Playbook* playbook = catalog.find_for_fingerprint(fingerprint);
  return playbook ? playbook->id : "none";
}

// Entries that issues use, with every text as users read it.
struct ServedEntry {
  const char* id;
  const char* kind;
  const char* category;
  const char* prefix;
  const char* severity;
  const char* title;
  const char* summary;
  std::vector<std::string> steps;
};

// The rows must keep the order of the catalogue's entries whose kind is not "event", because the
// test walks both lists in step. Texts are compared byte for byte, including arrows, curly
// apostrophes and the non-breaking hyphen in Wi‑Fi, so retyping a text with plain characters
// breaks the comparison.
const ServedEntry kServedEntries[] = {
    {"disk-low",
     "threshold",
     "Storage",
     "threshold:disk",
     "Critical",
     "Storage is running low",
     "Your drive is nearly full. Windows and apps slow down when free space is scarce.",
     {"Open Settings → System → Storage and turn on Storage Sense.",
      "Empty the Recycle Bin and clear Downloads you no longer need.",
      "Uninstall apps you rarely use from Settings → Apps.",
      "Move large media folders to an external drive if you have one."}},
    {"cpu-sustained",
     "threshold",
     "Performance",
     "threshold:cpu",
     "Warning",
     "CPU has been working hard",
     "Your processor stayed busy for several minutes. That often means a background app or update is competing for "
     "attention.",
     {"Open Task Manager (Ctrl+Shift+Esc) and sort by CPU.", "Close or restart the top consumer if you recognize it.",
      "Pause heavy downloads or video encodes until you finish important work.",
      "Restart the laptop if the load does not settle after a few minutes."}},
    {"memory-pressure",
     "threshold",
     "Performance",
     "threshold:memory",
     "Warning",
     "Memory is under pressure",
     "RAM usage is high. When Windows runs out of memory, everything feels sluggish.",
     {"Close browser tabs and apps you are not using.", "In Task Manager, end tasks that use large amounts of Memory.",
      "Avoid opening many Electron apps at once (Teams, Slack, VS Code, browsers).",
      "Restart if memory stays high after closing apps."}},
    {"wifi-weak",
     "threshold",
     "Network",
     "threshold:wifi",
     "Warning",
     "Wi‑Fi signal is weak",
     "A weak wireless signal causes dropouts, slow cloud apps, and flaky meetings.",
     {"Move closer to the access point or open a door between you and the router.",
      "Forget and rejoin the network in Settings → Network & internet → Wi‑Fi.",
      "Prefer 5 GHz if both bands are available and you are nearby.",
      "Update your Wi‑Fi driver from the PC maker’s support site if this keeps happening."}},
    {"wifi-disconnect",
     "threshold",
     "Network",
     "threshold:wifi_disconnect",
     "Warning",
     "Wi‑Fi disconnected unexpectedly",
     "The wireless link dropped. Brief drops are common; repeated ones need attention.",
     {"Toggle Airplane mode off and on, then reconnect.",
      "Restart the router if others on the network are also affected.",
      "Forget the network and join again with the password.",
      "Check for a Wi‑Fi driver update if disconnects keep repeating."}},
    {"cbs-corrupt",
     "log",
     "Updates",
     "log:cbs",
     "Warning",
     "Component store repair may be needed",
     "Windows component servicing logged corruption or repair activity. Updates can fail until this is fixed.",
     {"Open an elevated Command Prompt.", "Run: DISM /Online /Cleanup-Image /RestoreHealth", "Then run: sfc /scannow",
      "Restart and check Windows Update again."}},
    {"process-cpu-hog",
     "threshold",
     "Performance",
     "threshold:process_cpu",
     "Warning",
     "A process is dominating the CPU",
     "One process is using most of the processor. Ending or updating it usually restores responsiveness.",
     {"Open Task Manager and find the process named in the issue details.",
      "End the task if it is safe to close (save work first).", "Update or reinstall that application.",
      "Scan for malware if you do not recognize the process name."}},
    {"process-memory-hog",
     "threshold",
     "Performance",
     "threshold:process_memory",
     "Warning",
     "A process is using a lot of memory",
     "One process is holding a large share of RAM, which can starve everything else.",
     {"Restart that application to reclaim memory.", "Reduce open documents, tabs, or projects inside the app.",
      "Check for app updates that fix memory leaks.",
      "Add RAM or close other heavy apps if this is routine for your workload."}},
};

// Entries for event-log records, which this platform does not read; their
// steps are our own wording, so only their count is pinned.
struct EventEntry {
  const char* id;
  unsigned event_id;  // 0 for the level entries
  // An empty string here or in level means that the key is absent from the entry's match.
  const char* provider;
  const char* level;
  const char* severity;
  const char* title;
  const char* summary;
  std::size_t step_count;
};

// These rows follow catalogue order too. The last two match by level and have neither event id nor
// provider; the others have both and no level.
const EventEntry kEventEntries[] = {
    {"kernel-power-41", 41, "Microsoft-Windows-Kernel-Power", "", "Critical", "Unexpected shutdown or power loss",
     "Windows restarted without a clean shutdown. This can mean a crash, power cut, or forced restart.", 5},
    {"disk-error", 7, "disk", "", "Critical", "Disk reported a hardware error",
     "Windows saw a problem reading or writing the drive. Occasional errors can be noise; repeats are serious.", 4},
    {"disk-timeout", 153, "disk", "", "Warning", "Disk operation timed out",
     "A storage request took too long. This often shows up as freezes or apps that stop responding.", 4},
    {"application-hang", 1002, "Application Hang", "", "Warning", "An application stopped responding",
     "Windows marked an app as hung. One-off hangs happen; the same app hanging often needs a reinstall or update.", 4},
    {"application-error", 1000, "Application Error", "", "Warning", "An application crashed",
     "A program closed unexpectedly. The faulting module in Technical details helps IT narrow it down.", 4},
    {"windows-update-failure", 20, "Microsoft-Windows-WindowsUpdateClient", "", "Warning", "Windows Update failed",
     "An update did not install cleanly. Pending or failed updates can leave security gaps.", 4},
    {"windows-update-reboot", 19, "Microsoft-Windows-WindowsUpdateClient", "", "Info",
     "Update installed — restart recommended",
     "An update finished installing. A restart completes the change and keeps the system healthy.", 3},
    {"service-crash", 7031, "Service Control Manager", "", "Warning", "A Windows service terminated unexpectedly",
     "A background service crashed and may have restarted. Repeated crashes can affect networking, audio, or security "
     "tools.",
     4},
    {"volmgr-crash-dump", 162, "volmgr", "", "Critical", "System crash dump was created",
     "Windows saved a crash dump after a serious failure. This is a strong signal something went wrong at the OS or "
     "driver level.",
     4},
    {"ntfs-corruption", 55, "Ntfs", "", "Critical", "File system corruption detected",
     "NTFS reported corruption. Act quickly — file system damage can worsen.", 4},
    {"filter-manager", 3, "Microsoft-Windows-FilterManager", "", "Warning", "A file system filter driver failed",
     "A filter driver (often antivirus, backup, or encryption) failed to attach. This can cause odd file or "
     "performance issues.",
     4},
    {"dhcp-error", 1001, "Microsoft-Windows-Dhcp-Client", "", "Warning", "Network address could not be obtained",
     "DHCP failed to get an IP address. Without one, internet and intranet access break.", 4},
    {"time-sync", 36, "Microsoft-Windows-Time-Service", "", "Info", "Clock sync had trouble",
     "Time synchronization failed. Wrong clocks break VPN, SSO, and certificate checks.", 4},
    {"defender-malware", 1116, "Microsoft-Windows-Windows Defender", "", "Critical",
     "Microsoft Defender detected a threat",
     "Defender reported malware or unwanted software. Review the alert before continuing sensitive work.", 4},
    {"generic-critical-event", 0, "", "critical", "Critical", "Critical system event",
     "Windows recorded a critical event. Review the details and how often it repeats.", 4},
    {"generic-error-event", 0, "", "error", "Warning", "System or application error",
     "An error was logged. Occasional errors are normal; frequent repeats of the same fingerprint deserve attention.",
     4},
};

TEST(BuiltinCatalog, TextIsLaidOutAsPublished) {
  const std::string_view text = builtin_catalog_text;
  // The opening is compared as one piece, which pins the comment header, the blank line and the
  // first entry together.
  EXPECT_TRUE(text.starts_with(
      "# Quorvex recommendation playbooks \u2014 extend without code changes.\n"
      "# Match by: kind, event_id, provider, category, fingerprint_prefix\n\nplaybooks:\n  - id: disk-low\n"));
  EXPECT_TRUE(text.ends_with("\n")) << "ends with a line end after the last step";
  EXPECT_FALSE(text.ends_with("\n\n"));
  EXPECT_EQ(text.find("Wi-Fi"), std::string_view::npos) << "Wi\u2011Fi is written with the non-breaking hyphen";
  EXPECT_NE(text.find("      fingerprint_prefix: \"threshold:disk\"\n"), std::string_view::npos);
  // Here the indentation and the order of the keys matter, which a test on the parsed result could
  // not see.
  EXPECT_NE(text.find("  - id: cbs-corrupt\n    match:\n      kind: log\n      category: Updates\n"),
            std::string_view::npos);
  EXPECT_NE(text.find("    steps:\n      - Open Settings"), std::string_view::npos);
}

TEST(BuiltinCatalog, HoldsEveryEntryInOrderWithItsTexts) {
  const PlaybookCatalog catalog = builtin();
  const auto& playbooks = catalog.playbooks();
  // The tables hold 8 and 16 rows, so 24 playbooks are expected. Stopping here on a mismatch
  // avoids a long run of follow-on failures.
  ASSERT_EQ(playbooks.size(), std::size(kServedEntries) + std::size(kEventEntries));
  // Each table has its own position, since the two sorts of entry are mixed in the catalogue but
  // keep their order within each sort.
  std::size_t served = 0;
  std::size_t events = 0;
  for (const Playbook& playbook : playbooks) {
    SCOPED_TRACE(playbook.id);
    // An entry without a kind would also take this branch and then fail the comparison of kinds.
    if (playbook.match.kind != "event") {
      // The total can be right while the split between the tables is wrong; this stops before the
      // index runs past the end.
      ASSERT_LT(served, std::size(kServedEntries));
      const ServedEntry& expected = kServedEntries[served++];
      EXPECT_EQ(playbook.id, expected.id);
      EXPECT_EQ(playbook.match.kind, expected.kind);
      EXPECT_EQ(playbook.match.category, expected.category);
      EXPECT_EQ(playbook.match.fingerprint_prefix, expected.prefix);
      EXPECT_EQ(playbook.severity, expected.severity);
      EXPECT_EQ(playbook.title, expected.title);
      EXPECT_EQ(playbook.summary, expected.summary);
      // The whole list is compared, so a missing, extra or reordered step fails.
      EXPECT_EQ(playbook.steps, expected.steps);
      continue;
    }
    ASSERT_LT(events, std::size(kEventEntries));
    const EventEntry& expected = kEventEntries[events++];
    EXPECT_EQ(playbook.id, expected.id);
    // Without a prefix, an event entry cannot be returned by a fingerprint lookup.
    EXPECT_FALSE(playbook.match.fingerprint_prefix.has_value());
    // Absent keys are mapped to the table's 0 and empty strings, so one comparison serves both the
    // entries with an event id and those with a level.
    EXPECT_EQ(playbook.match.event_id.value_or(0), expected.event_id);
    EXPECT_EQ(playbook.match.provider.value_or(""), expected.provider);
    EXPECT_EQ(playbook.match.level.value_or(""), expected.level);
    EXPECT_EQ(playbook.severity, expected.severity);
    EXPECT_EQ(playbook.title, expected.title);
    EXPECT_EQ(playbook.summary, expected.summary);
    EXPECT_EQ(playbook.steps.size(), expected.step_count);
  }
  // File order interleaves the two kinds: cbs-corrupt stands at 20, the
  // process entries last.
  EXPECT_EQ(playbooks[19].id, "cbs-corrupt");
  // Indices start at 0. The 5 served entries before cbs-corrupt and 14 event entries fill 0 to 18,
  // cbs-corrupt is 19, the two level entries are 20 and 21, and the process entries are 22 and 23.
  EXPECT_EQ(playbooks[22].id, "process-cpu-hog");
  const auto& generic_error = playbooks[21];
  EXPECT_EQ(generic_error.id, "generic-error-event");
  // One step is checked by its text here, because the loop above compares only the number of steps
  // for event entries.
  EXPECT_NE(std::find(generic_error.steps.begin(), generic_error.steps.end(),
                      "Check whether the same issue appears many times in Quorvex."),
            generic_error.steps.end());
}

TEST(BuiltinCatalog, MatchesFingerprintsByFirstPrefixInFileOrder) {
  const PlaybookCatalog catalog = builtin();
  // A fingerprint may be longer than the prefix, as with the digits after "log:cbs:", but not
  // shorter: "threshold" and "log:" find nothing. "threshold:process_cpu" is not caught by the
  // earlier "threshold:cpu" entry, because the comparison starts at the first character.
  const struct {
    const char* fingerprint;
    const char* id;
  } cases[] = {
      {"threshold:disk", "disk-low"},
      {"threshold:cpu", "cpu-sustained"},
      {"threshold:memory", "memory-pressure"},
      {"threshold:wifi", "wifi-weak"},
      {"threshold:wifi_disconnect", "wifi-weak"},  // first match, not the longest prefix
      {"threshold:process_cpu", "process-cpu-hog"},
      {"threshold:process_memory", "process-memory-hog"},
      {"log:cbs:0123456789abcdef", "cbs-corrupt"},
      {"log:file:0123456789abcdef", "none"},
      {"log:", "none"},
      {"threshold", "none"},
      {"test:critical", "none"},
      {"", "none"},
      {"THRESHOLD:cpu", "none"},
  };
  for (const auto& [fingerprint, id] : cases) {
    // The order of the entries decides the result. "threshold:wifi_disconnect" begins with
    // "threshold:wifi", and wifi-weak comes before wifi-disconnect, so the later entry is not
    // reached.
    EXPECT_EQ(found_id(catalog, fingerprint), id) << fingerprint;
  }
}

TEST(PlaybookMatching, KindDecidesBetweenLogAndOtherFingerprints) {
  // An entry must pass two tests: its prefix begins the fingerprint, and its kind suits it.
  // Exactly "log" serves fingerprints that start with "log:", and other kinds serve the rest. In
  // the cases without a kind, the prefix "log:" makes it a log entry while an empty prefix does
  // not, so "log:file:00ff" is refused by the latter although an empty prefix begins every text.
  const struct {
    const char* name;
    std::string match_lines;
    const char* fingerprint;
    bool matches;
  } cases[] = {
      {"no kind, log prefix", "      fingerprint_prefix: \"log:\"\n", "log:file:00ff", true},
      {"no kind, log prefix, other fingerprint", "      fingerprint_prefix: \"log:\"\n", "threshold:cpu", false},
      {"no kind, empty prefix", "      fingerprint_prefix: \"\"\n", "threshold:cpu", true},
      {"no kind, empty prefix, log fingerprint", "      fingerprint_prefix: \"\"\n", "log:file:00ff", false},
      {"log kind, empty prefix", "      kind: log\n      fingerprint_prefix: \"\"\n", "log:file:00ff", true},
      {"log kind, threshold prefix", "      kind: log\n      fingerprint_prefix: \"threshold:\"\n", "threshold:cpu",
       false},
      {"Log is not log", "      kind: Log\n      fingerprint_prefix: \"log:\"\n", "log:cbs:00", false},
      {"Log serves others", "      kind: Log\n      fingerprint_prefix: \"\"\n", "threshold:cpu", true},
      {"event kind with prefix", "      kind: event\n      fingerprint_prefix: \"threshold:\"\n", "threshold:cpu",
       true},
      {"null kind is absent", "      kind: ~\n      fingerprint_prefix: \"log:\"\n", "log:x", true},
      {"no prefix never matches", "      kind: log\n", "log:x", false},
      {"prefix is case-sensitive", "      fingerprint_prefix: \"Threshold:\"\n", "threshold:cpu", false},
  };
  for (const auto& c : cases) {
    const PlaybookCatalog catalog = catalog_of(entry("p", c.match_lines));
    // The catalogue holds a single entry, so a non-null result can only be that one.
    EXPECT_EQ(catalog.find_for_fingerprint(c.fingerprint) != nullptr, c.matches) << c.name;
  }
}

TEST(PlaybookParsing, AcceptsOrRejectsWholeDocuments) {
  // A valid entry from which many cases below are derived by one change, so that a refusal has a
  // single cause.
  const std::string good = entry("a", "      kind: threshold\n      fingerprint_prefix: \"threshold:a\"\n");
  // Unknown keys are ignored, but a duplicate key is an error even inside an ignored value. An
  // empty match mapping is accepted while a null or missing one is not. Quoting decides the type:
  // '12' is fine as an id because it is text, and "41" is refused as an event id for the same
  // reason. An event id must fit 32 unsigned bits, so 4294967295 passes and 4294967296 fails.
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"one entry", "playbooks:\n" + good, true},
      {"empty sequence", "playbooks: []\n", true},
      {"unknown keys at every level",
       "version: 2\nplaybooks:\n  - id: a\n    match: {kind: log, weight: 3}\n    title: T\n    summary: S\n"
       "    severity: Info\n    steps: [x]\n    owner: {team: it}\n",
       true},
      {"empty match mapping", "playbooks:\n" + replaced(entry("a", ""), "    match:\n", "    match: {}\n"), true},
      {"quoted text that looks like a number", "playbooks:\n" + entry("'12'", "      kind: log\n"), true},
      {"null match", "playbooks:\n" + entry("a", ""), false},
      {"event id at the top of its range", "playbooks:\n" + entry("a", "      event_id: 4294967295\n"), true},
      {"empty text", "", false},
      {"comments only", "# nothing here\n# at all\n", false},
      {"two documents", "playbooks: []\n---\nplaybooks: []\n", false},
      {"not a mapping", "- a\n- b\n", false},
      {"no playbooks key", "entries: []\n", false},
      {"null playbooks", "playbooks:\n", false},
      {"playbooks not a sequence", "playbooks: {a: 1}\n", false},
      {"entry not a mapping", "playbooks:\n  - just text\n", false},
      {"missing steps", "playbooks:\n" + good.substr(0, good.find("    steps:")), false},
      {"missing match", "playbooks:\n  - id: a\n    title: T\n    summary: S\n    severity: Info\n    steps: []\n",
       false},
      {"null title", "playbooks:\n" + replaced(good, "title: T a", "title: ~"), false},
      {"title a sequence", "playbooks:\n" + replaced(good, "title: T a", "title: [T]"), false},
      {"steps a text", "playbooks:\n" + replaced(good, "    steps:\n      - one\n", "    steps: one\n"), false},
      {"a null step", "playbooks:\n" + replaced(good, "      - one\n", "      - one\n      -\n"), false},
      {"a step that is a mapping", "playbooks:\n" + replaced(good, "      - one\n", "      - Run: DISM\n"), false},
      {"match a text",
       "playbooks:\n  - id: a\n    match: log\n    title: T\n    summary: S\n    severity: Info\n    steps: []\n",
       false},
      {"event id negative", "playbooks:\n" + entry("a", "      event_id: -1\n"), false},
      {"event id too large", "playbooks:\n" + entry("a", "      event_id: 4294967296\n"), false},
      {"event id not a number", "playbooks:\n" + entry("a", "      event_id: abc\n"), false},
      {"event id quoted", "playbooks:\n" + entry("a", "      event_id: \"41\"\n"), false},
      {"duplicate top-level key", "playbooks: []\nplaybooks: []\n", false},
      {"duplicate entry key", "playbooks:\n" + replaced(good, "    summary: S\n", "    summary: S\n    summary: S2\n"),
       false},
      {"duplicate match key", "playbooks:\n" + entry("a", "      kind: log\n      kind: event\n"), false},
      {"duplicate key inside an ignored value", "owner:\n  team: a\n  team: b\nplaybooks: []\n", false},
      {"not YAML at all", "playbooks: [\n", false},
      {"a stray leading comma", ",playbooks:\n  - id: a\n", false},
      {"invalid UTF-8", "playbooks: []\n# \xff\xfe\n", false},
  };
  for (const auto& c : cases) {
    const auto catalog = parse_catalog(c.text);
    // One bad entry refuses the document as a whole; there is no partly filled catalogue. The
    // chain is printed for an unexpected failure, since it holds the cause.
    EXPECT_EQ(catalog.has_value(), c.ok) << c.name << (catalog ? "" : ": " + catalog.error().chain());
    if (!catalog) {
      // to_string gives just the outermost context, which is the same for all refused documents,
      // whether the YAML or the schema is at fault.
      EXPECT_EQ(catalog.error().to_string(), "parse playbooks yaml") << c.name;
    }
  }
}

TEST(PlaybookParsing, KeepsTheMatchKeysAsWritten) {
  // These keys play no part in fingerprint lookup, yet they have to survive parsing with their
  // values unchanged.
  const PlaybookCatalog catalog = catalog_of(entry("e",
                                                   "      kind: event\n      event_id: 41\n      provider: Kernel "
                                                   "Power\n      level: critical\n      category: Other\n"));
  // The reference points into the catalogue, so the catalogue is kept in a variable that outlives
  // it.
  const auto& match = catalog.playbooks().at(0).match;
  EXPECT_EQ(match.kind, "event");
  EXPECT_EQ(match.event_id, 41u);
  EXPECT_EQ(match.provider, "Kernel Power");
  EXPECT_EQ(match.level, "critical");
  EXPECT_EQ(match.category, "Other");
  // Absent must stay distinct from empty: an empty prefix can match a fingerprint, an absent one
  // never does.
  EXPECT_FALSE(match.fingerprint_prefix.has_value());
}

// yaml-cpp shares an anchored node among its aliases, but the catalogue
// copies each alias: the bounds hold for the copies, whatever the text's size.
TEST(PlaybookParsing, AliasesCountAsTheCopiesTheyBecome) {
  const auto repeated = [](std::string_view line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  // entry() starts with the four characters "  - ". They are cut off and written again with the
  // anchor, and the id goes on a line of its own, indented by four spaces like the other keys of
  // the entry.
  const std::string anchored = "  - &p\n    " + entry("p", "      kind: threshold\n").substr(4);
  // The text is about 2 MB, but with 1,000 aliases the copies would hold 1,001 x 2,000 steps of
  // 1,024 characters, roughly 2 GB. The document must be refused although its text is small.
  const std::string one_kb_steps =
      "  - &big\n    id: big\n    match: {}\n    title: t\n    summary: s\n"
      "    severity: Warning\n    steps:\n" +
      repeated("      - " + std::string(1024, 'x') + "\n", 2000);
  // The list is anchored under a key that the catalogue ignores, and it stands before the
  // playbooks because YAML requires an anchor to precede its aliases.
  const std::string shared_steps = "shared: &steps\n" + repeated("  - step\n", 1000) + "playbooks:\n";
  // The same layout with one large step, so the amount of text reaches its bound long before the
  // number of steps or playbooks does.
  const std::string long_step = "shared: &steps\n  - " + std::string(64 * 1024, 'y') + "\nplaybooks:\n";
  // Each line is a full playbook whose only large part is the alias, so the total grows by one
  // copy of the shared steps per line.
  const auto sharing = [](std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
      text += "  - {id: s, match: {}, title: t, summary: s, severity: Warning, steps: *steps}\n";
    }
    return text;
  };
  // The anchored entry counts as a playbook itself, so 9,999 aliases make 10,000, the largest
  // number accepted. Shared steps count once per playbook: 100 x 1,000 = 100,000 pass and 101,000
  // do not. For text, 255 x 65,536 = 16,711,680 bytes pass and 257 x 65,536 = 16,842,752 do not,
  // which puts that bound around 16 MiB.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::size_t> playbooks;  // none: refused
  } cases[] = {
      {"a playbook aliased twice", "playbooks:\n" + anchored + repeated("  - *p\n", 2), 3},
      {"10,000 playbooks", "playbooks:\n" + anchored + repeated("  - *p\n", 9999), 10000},
      {"10,001 playbooks", "playbooks:\n" + anchored + repeated("  - *p\n", 10000), std::nullopt},
      {"2,000 one-KB steps aliased 1,000 times", "playbooks:\n" + one_kb_steps + repeated("  - *big\n", 1000),
       std::nullopt},
      {"100 playbooks sharing 1,000 steps", shared_steps + sharing(100), 100},
      {"101 playbooks sharing 1,000 steps", shared_steps + sharing(101), std::nullopt},
      {"a 64 KB step in 255 playbooks", long_step + sharing(255), 255},
      {"a 64 KB step in 257 playbooks", long_step + sharing(257), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto catalog = parse_catalog(c.text);
    if (!c.playbooks) {
      ASSERT_FALSE(catalog.has_value()) << c.name;
      EXPECT_EQ(catalog.error().to_string(), "parse playbooks yaml") << c.name;
      continue;
    }
    ASSERT_TRUE(catalog.has_value()) << c.name << ": " << catalog.error().chain();
    EXPECT_EQ(catalog->playbooks().size(), *c.playbooks) << c.name;
    // In each accepted case all the playbooks are alike, so the last one must equal the first; an
    // alias that came out empty or cut short would differ.
    EXPECT_EQ(catalog->playbooks().back(), catalog->playbooks().front()) << c.name;
  }
}

// Parsing spends its memory on nodes, so their number is bounded before any
// is built, wherever in the document they are.
TEST(PlaybookParsing, AtMost200000NodesAreBuilt) {
  // Each "a," adds one scalar node. The comma after the last item is allowed in a YAML flow list
  // and adds no node, so the count of items is exact.
  const auto with_ignored_items = [](std::size_t items) {
    std::string text = "playbooks: []\nignored: [";
    for (std::size_t i = 0; i < items; ++i) text += "a,";
    return text + "]\n";
  };
  // The mapping, its two keys, the empty list and the ignored list are five.
  EXPECT_TRUE(parse_catalog(with_ignored_items(199'995)).has_value());
  // With the five fixed nodes, 199,995 items make exactly 200,000, which is accepted; one more
  // makes 200,001. The items sit under a key that the catalogue ignores, which shows that ignored
  // parts count as well.
  const auto refused = parse_catalog(with_ignored_items(199'996));
  ASSERT_FALSE(refused.has_value());
  // The full chain is compared here because the outer context alone would not show that the node
  // bound was the cause.
  EXPECT_EQ(refused.error().chain(), "parse playbooks yaml: the text holds more than 200000 nodes");
}

// Every test gets a fresh folder. The custom catalogue has one entry that takes all "threshold:"
// fingerprints, so looking up "threshold:cpu" tells which source was read: "custom" for this text,
// "cpu-sustained" for the built-in one and "none" for an empty list.
class CatalogFiles : public testing::Test {
 protected:
  TempDir dir;
  const std::string custom = "playbooks:\n" + entry("custom", "      fingerprint_prefix: \"threshold:\"\n");
};

TEST_F(CatalogFiles, AnExistingFileIsTheOnlySource) {
  const auto file = dir.write("playbooks.yaml", custom);
  // The second source is valid but empty. Had it been used in place of the first, the lookup would
  // give "none".
  const auto tree = dir.write("tree.yaml", "playbooks: []\n");
  const auto catalog = read_catalog(CatalogSources{file, tree});
  ASSERT_TRUE(catalog.has_value()) << catalog.error().chain();
  EXPECT_EQ(found_id(*catalog, "threshold:cpu"), "custom");
}

TEST_F(CatalogFiles, FailuresNameWhereTheyArose) {
  const struct {
    const char* name;
    const char* content;  // null: a folder of that name
    // The context names the stage that failed. Bytes that are not UTF-8 are refused while reading
    // the file, so they are reported differently here than when the text goes straight to
    // parse_catalog.
    const char* context;
  } cases[] = {
      {"a folder of that name", nullptr, "read external playbooks"},
      {"text that is not UTF-8", "playbooks: []\n# caf\xe9\n", "read external playbooks"},
      {"an empty file", "", "parse playbooks yaml"},
      {"comments only", "# edited away\n", "parse playbooks yaml"},
      {"a bad schema", "playbooks:\n  - id: x\n", "parse playbooks yaml"},
  };
  for (const auto& c : cases) {
    // A folder for each case, because the directory made by the first case would be in the way of
    // the files written by the later ones.
    const TempDir case_dir;
    const auto file = case_dir / "playbooks.yaml";
    if (c.content) {
      case_dir.write("playbooks.yaml", c.content);
    } else {
      std::filesystem::create_directory(file);
    }
    // The built-in text would parse, but an existing file is never replaced.
    const auto catalog = read_catalog(CatalogSources{file, std::nullopt});
    ASSERT_FALSE(catalog.has_value()) << c.name;
    EXPECT_EQ(catalog.error().to_string(), c.context) << c.name;
    // load_catalog has no error to return: the same failure gives an empty catalogue, in which
    // every lookup finds nothing.
    EXPECT_TRUE(quorvex_lib::playbooks::load_catalog(CatalogSources{file, std::nullopt}).empty()) << c.name;
  }
}

// A catalogue under the data folder's name that is no regular file of the
// user's, or too large, is unreadable: neither waited for, followed nor read,
// and the built-in text does not stand in for it.
TEST_F(CatalogFiles, APlantedFileIsUnreadable) {
  const auto file = dir / "playbooks.yaml";
  // All kinds use the same path one after the other, and each must fail at the reading stage,
  // before anything is parsed. The size passed in is one byte above 4 MiB.
  for (const auto kind : quorvex_test::kForeignFiles) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    quorvex_test::place_foreign_file(kind, file, dir / "outside.yaml", custom, 4 * 1024 * 1024 + 1);
    const auto catalog = read_catalog(CatalogSources{file, std::nullopt});
    ASSERT_FALSE(catalog.has_value());
    EXPECT_EQ(catalog.error().to_string(), "read external playbooks");
  }
  // Exactly 4 MiB is still read, which fixes the bound between this size and the one refused
  // above.
  quorvex_test::place_foreign_file(quorvex_test::ForeignFile::oversize, file, dir / "outside.yaml", custom,
                                   4 * 1024 * 1024);
  const auto at_the_bound = read_catalog(CatalogSources{file, std::nullopt});
  ASSERT_TRUE(at_the_bound.has_value()) << at_the_bound.error().chain();
  // The id shows that the large file itself was parsed; falling back to the built-in text would
  // give "cpu-sustained".
  EXPECT_EQ(found_id(*at_the_bound, "threshold:cpu"), "custom");
}

TEST_F(CatalogFiles, AMissingFileFallsBackToTheSourceTreeThenTheBuiltInText) {
  const auto missing = dir / "playbooks.yaml";
  const auto tree = dir.write("tree.yaml", custom);
  // The user's file is absent, so the source-tree file is used and the built-in text is not
  // reached.
  auto catalog = read_catalog(CatalogSources{missing, tree});
  ASSERT_TRUE(catalog.has_value());
  EXPECT_EQ(found_id(*catalog, "threshold:cpu"), "custom");

  const auto unreadable_tree = dir / "tree-folder";
  std::filesystem::create_directory(unreadable_tree);
  // No path, a path with nothing there and a folder all lead on to the built-in text. A
  // source-tree file that cannot be read is thus passed over, while the user's file in the same
  // state is an error.
  for (const auto& tree_file :
       {std::optional<std::filesystem::path>(), std::optional(dir / "absent.yaml"), std::optional(unreadable_tree)}) {
    catalog = read_catalog(CatalogSources{missing, tree_file});
    ASSERT_TRUE(catalog.has_value());
    // The 24 entries are the 8 and 16 of the two tables above.
    EXPECT_EQ(catalog->playbooks().size(), 24u);
    EXPECT_EQ(found_id(*catalog, "threshold:cpu"), "cpu-sustained");
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "loading never writes the file";
}

TEST_F(CatalogFiles, TheProcessCatalogueIsReadOnceFromTheDataDirectory) {
  // QUORVEX_DATA_DIR must already be set when this runs, because a path cannot be built from a
  // null pointer.
  const std::filesystem::path data_dir = std::getenv("QUORVEX_DATA_DIR");
  std::filesystem::create_directories(data_dir);
  {
    std::FILE* file = std::fopen((data_dir / "playbooks.yaml").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(custom.c_str(), file);
    // Closing writes out the buffered text. It has to happen before CATALOG is first used, since
    // the content read then stays for the rest of the process.
    std::fclose(file);
  }
  EXPECT_EQ(found_id(*CATALOG, "threshold:cpu"), "custom");
  std::filesystem::remove(data_dir / "playbooks.yaml");
  // With the file gone, a second read would fall back to the built-in text and give
  // "cpu-sustained".
  EXPECT_EQ(found_id(*CATALOG, "threshold:cpu"), "custom") << "never reloaded";
  // Both ways of access must lead to one object, so pointers to playbooks obtained through either
  // refer to the same catalogue.
  EXPECT_EQ(&CATALOG.get(), &*CATALOG);
}

TEST_F(CatalogFiles, AFailedLoadIsLoggedOnceWithItsOutermostContext) {
  const std::filesystem::path data_dir = std::getenv("QUORVEX_DATA_DIR");
  std::filesystem::create_directories(data_dir / "playbooks.yaml");  // a folder: unreadable
  // The capture has to exist before CATALOG is first used, because the message is written during
  // that first load.
  const quorvex_test::LogCapture capture;
  // This use triggers the load. The lookup after it works on the stored empty catalogue and must
  // not try again, which the count of one message below confirms.
  EXPECT_TRUE(CATALOG->empty());
  EXPECT_EQ(CATALOG->find_for_fingerprint("threshold:cpu"), nullptr);
  const auto logged = capture.with_message("failed to load playbooks: read external playbooks");
  // Stopping on any other count also protects the indexing of the first message below.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, quorvex_lib::logbook::Level::error);
  EXPECT_EQ(logged[0].target, "quorvex_lib::playbooks");
  EXPECT_TRUE(logged[0].fields.empty());
}

TEST_F(CatalogFiles, AMissingFileLoadsWithoutAWord) {
  // Having no file of one's own is the normal state, so the first load, made by the lookup below,
  // must log nothing while it falls back to a text that knows "threshold:disk".
  const quorvex_test::LogCapture capture;
  EXPECT_EQ(found_id(*CATALOG, "threshold:disk"), "disk-low");
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
