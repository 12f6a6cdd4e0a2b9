// The settings list edits and the two list helpers.
#include "models/settings.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex_lib::store {
namespace {

using quorvex_test::finding;
using quorvex_test::LogCapture;
using quorvex_test::SqlProbe;
using List = std::vector<std::string>;

// Only the given value is trimmed, never the stored entries: " a " does not equal "a", so ensuring
// adds a second entry and removing finds nothing. Removal stops at the first match, so {"x", "X",
// "y"} keeps "X".
TEST(ListHelpers, EnsureAndRemoveCompareTrimmedTextIgnoringAsciiCase) {
  struct Case {
    const char* name;
    List before;
    const char* value;
    List after_ensure;
    List after_remove;
  };
  const Case cases[] = {
      {"appends trimmed", {}, "  live ", {"live"}, {}},
      {"blank does nothing", {"a"}, "   ", {"a"}, {"a"}},
      {"present in other case", {"Live"}, "LIVE", {"Live"}, {}},
      {"removes only the first match", {"x", "X", "y"}, "x", {"x", "X", "y"}, {"X", "y"}},
      {"stored entries are not trimmed", {" a "}, "a", {" a ", "a"}, {" a "}},
      {"non-ASCII case is distinct",
       {"\xC3\x89t\xC3\xA9"},
       "\xC3\xA9t\xC3\xA9",
       {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
       {"\xC3\x89t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both helpers edit the list in place, so each gets its own copy of the starting list.
    List ensured = c.before;
    Store::ensure_list_entry(ensured, c.value);
    EXPECT_EQ(ensured, c.after_ensure);
    List removed = c.before;
    Store::remove_list_entry(removed, c.value);
    EXPECT_EQ(removed, c.after_remove);
  }
}

// Each edit is checked in three places: the settings it returns, the settings row and the issues
// still open. HOME points into the test's folder, so "~" expands to a known path.
class ListEditTest : public quorvex_test::StoreTest {
 protected:
  void SetUp() override {
    home_ = (dir_.path() / "home").string();
    ::setenv("HOME", home_.c_str(), 1);
    // Runs after HOME is set, so the base setup already sees the test's home folder.
    StoreTest::SetUp();
  }
  // group_concat over no rows gives NULL; COALESCE turns that into the empty string the tests
  // compare with. Sorting by fingerprint keeps the result independent of insertion order.
  std::string open_fingerprints() {
    return SqlProbe(db_path()).text(
        "SELECT COALESCE(group_concat(fingerprint), '') FROM (SELECT fingerprint FROM issues WHERE acknowledged = 0 "
        "ORDER BY fingerprint)");
  }
  // Parses the raw row instead of asking for settings, so a test sees what was really saved. It
  // needs a row that exists and can be parsed.
  models::AppSettings stored() { return models::settings_from_text(*store().get_settings_raw().value()).value(); }
  // Written into the row as it stands, over a bound too, as an older version
  // could have stored it.
  void set_list(List models::AppSettings::*list, List entries) {
    // The list is chosen by member pointer, so one helper serves all four lists. The JSON is
    // pasted between single quotes without escaping, so entries must hold no single quote.
    auto settings = stored();
    settings.*list = std::move(entries);
    SqlProbe(db_path()).exec("UPDATE settings SET json = '" + models::to_json_text(settings) + "' WHERE id = 1");
  }

  std::string home_;
};

TEST_F(ListEditTest, IgnoreGroupStoresTheTrimmedKeyAndAcknowledgesItsGroup) {
  upsert(finding("a", "filelog:/var/log/system.log"));
  upsert(finding("b", "filelog:/var/log/asl/x.log"));
  const auto saved = store().ignore_group(" log:/var/log ");
  ASSERT_TRUE(saved) << saved.error().chain();
  EXPECT_EQ(saved->ignored_group_keys, List{"log:/var/log"});
  EXPECT_EQ(stored().ignored_group_keys, List{"log:/var/log"});
  EXPECT_EQ(open_fingerprints(), "b");

  // The group is on the list already, so the second call adds no entry for the key in other case,
  // but it still acknowledges the issue that has come back.
  upsert(finding("a", "filelog:/var/log/system.log"));  // seen again: open again
  const auto again = store().ignore_group("LOG:/var/log");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ignored_group_keys, List{"log:/var/log"});
  EXPECT_EQ(open_fingerprints(), "b");
}

// A blank key leaves the lists as they are, yet both calls go through the normal save, which gives
// the two log events.
TEST_F(ListEditTest, BlankKeysChangeNothingButStillSave) {
  for (const char* blank : {"", "   "}) {
    LogCapture capture;
    const auto ignored = store().ignore_group(blank);
    ASSERT_TRUE(ignored);
    EXPECT_TRUE(ignored->ignored_group_keys.empty());
    const auto starred = store().toggle_favorite_group(blank);
    ASSERT_TRUE(starred);
    EXPECT_TRUE(starred->favorite_group_keys.empty());
    EXPECT_EQ(capture.with_message("settings persisted").size(), 2u);
  }
}

// Ignoring acknowledges the issue, and taking the key off the list does not undo that.
TEST_F(ListEditTest, UnignoreGroupNeverReopensIssues) {
  upsert(finding("a", "threshold"));
  ASSERT_TRUE(store().ignore_group("live"));
  const auto saved = store().unignore_group(" LIVE ");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ignored_group_keys.empty());
  EXPECT_EQ(open_fingerprints(), "");
}

TEST_F(ListEditTest, IgnoreLogPathExpandsHomeAndAcknowledgesThatFile) {
  const std::string file = home_ + "/Library/Logs/app.log";
  upsert(finding("app", "filelog:" + file));
  upsert(finding("other", "filelog:" + home_ + "/Library/Logs/other.log"));
  const auto saved = store().ignore_log_path("~/Library/Logs/app.log");
  ASSERT_TRUE(saved);
  // The expanded path is what gets stored, not the "~" form that was given.
  EXPECT_EQ(saved->ignored_log_paths, List{file});
  EXPECT_EQ(open_fingerprints(), "other");
}

// A list can hold the same file both with the home folder written out and with "~", so one removal
// has to take out both forms. Blanks around the given path are ignored.
TEST_F(ListEditTest, UnignoreAndUnexcludeRemoveExpandedAndLiteralForms) {
  const List both{home_ + "/x.log", "~/x.log", "/keep.log"};
  set_list(&models::AppSettings::ignored_log_paths, both);
  set_list(&models::AppSettings::excluded_log_paths, both);
  EXPECT_EQ(store().unignore_log_path("~/x.log").value().ignored_log_paths, List{"/keep.log"});
  EXPECT_EQ(store().unexclude_log_path(" ~/x.log ").value().excluded_log_paths, List{"/keep.log"});
}

TEST_F(ListEditTest, ExcludeFolderAcknowledgesEverythingUnderIt) {
  const auto folder = dir_.path() / "Logs";
  std::filesystem::create_directories(folder / "deep");
  const std::string base = folder.string();
  upsert(finding("direct", "filelog:" + base + "/a.log"));
  upsert(finding("deep", "filelog:" + base + "/deep/b.log"));
  // "LogsOther" begins with the text of the excluded folder but is not inside it, so this issue
  // must stay open.
  upsert(finding("beside", "filelog:" + base + "Other/c.log"));
  const auto saved = store().exclude_log_path(base);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->excluded_log_paths, List{base});
  EXPECT_EQ(open_fingerprints(), "beside");
}

// The folder need not exist: the path is stored as given, and issues beneath it are still matched
// by their source text.
TEST_F(ListEditTest, ExcludeMissingPathIsStoredAndPathAcknowledged) {
  upsert(finding("gone", "filelog:/no/such/folder/a.log"));
  const auto saved = store().exclude_log_path("/no/such/folder");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->excluded_log_paths, List{"/no/such/folder"});
  EXPECT_EQ(open_fingerprints(), "");
}

TEST_F(ListEditTest, ToggleFavouriteAddsThenRemovesInAnyCase) {
  EXPECT_EQ(store().toggle_favorite_group(" live ").value().favorite_group_keys, List{"live"});
  EXPECT_TRUE(store().toggle_favorite_group("Live").value().favorite_group_keys.empty());
  EXPECT_EQ(stored().favorite_group_keys, List{});
}

// The settings are read before issues are touched, so an unreadable row ends the edit with the
// issue still open and the damaged text kept as it was.
TEST_F(ListEditTest, DamagedRowEndsTheEditBeforeAnyAcknowledgement) {
  upsert(finding("a", "threshold"));
  SqlProbe(db_path()).exec("UPDATE settings SET json = 'broken'");
  EXPECT_FALSE(store().ignore_group("live"));
  EXPECT_FALSE(store().exclude_log_path("/tmp"));
  EXPECT_EQ(open_fingerprints(), "a");
  EXPECT_EQ(*store().get_settings_raw().value(), "broken");
}

// A missing row, unlike a damaged one, is no error. Comparing the whole settings shows that
// nothing but the one list differs from the defaults.
TEST_F(ListEditTest, DeletedRowGetsTheDefaultsWithTheOneChange) {
  SqlProbe(db_path()).exec("DELETE FROM settings");
  auto expected = models::AppSettings::defaults();
  expected.favorite_group_keys = {"live"};
  EXPECT_EQ(store().toggle_favorite_group("live").value(), expected);
  EXPECT_EQ(stored(), expected);
}

// Acknowledging comes before the save and is not undone when the save fails: the issue ends up
// acknowledged although the key was not stored.
TEST_F(ListEditTest, FailedSaveKeepsTheAcknowledgements) {
  upsert(finding("a", "threshold"));
  SqlProbe(db_path()).exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'settings locked'); END");
  const auto saved = store().ignore_group("live");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().to_string(), "settings locked");
  EXPECT_EQ(open_fingerprints(), "");
  EXPECT_TRUE(stored().ignored_group_keys.empty());
}

// An edit that would take its list over a bound is refused before it hides
// anything: no issue is acknowledged and the row stays byte for byte.
TEST_F(ListEditTest, EditsOverABoundStoreNothingAndAcknowledgeNothing) {
  using Edit = Result<models::AppSettings> (Store::*)(std::string_view);
  // One slash plus 4096 letters makes 4097 bytes, one more than allowed.
  const std::string too_long = "/" + std::string(models::kMaxSettingsTextBytes, 'x');
  struct Case {
    const char* name;
    List models::AppSettings::*list;
    std::size_t stored_entries;
    Edit edit;
    std::string value;
    std::string message;  // empty: saved
  };
  // The bound applies to the list as it would be after the edit. With 2000 entries stored, one
  // more makes 2001 and is refused; with 1999 it makes 2000 and is saved. A stored list of 2001
  // can still shrink to 2000, but growing it to 2002 is refused.
  const Case cases[] = {
      {"ignore a group", &models::AppSettings::ignored_group_keys, models::kMaxSettingsListEntries,
       &Store::ignore_group, "live", "`ignored_group_keys` holds 2001 entries, more than the 2000 allowed"},
      {"ignore a log", &models::AppSettings::ignored_log_paths, models::kMaxSettingsListEntries,
       &Store::ignore_log_path, "/var/log/app.log",
       "`ignored_log_paths` holds 2001 entries, more than the 2000 allowed"},
      {"exclude a folder", &models::AppSettings::excluded_log_paths, models::kMaxSettingsListEntries,
       &Store::exclude_log_path, "/var/log", "`excluded_log_paths` holds 2001 entries, more than the 2000 allowed"},
      {"star a group", &models::AppSettings::favorite_group_keys, models::kMaxSettingsListEntries,
       &Store::toggle_favorite_group, "live", "`favorite_group_keys` holds 2001 entries, more than the 2000 allowed"},
      {"ignore a long group key", &models::AppSettings::ignored_group_keys, 0, &Store::ignore_group, too_long,
       "an entry of `ignored_group_keys` is 4097 bytes long, more than the 4096 allowed"},
      {"ignore a long log path", &models::AppSettings::ignored_log_paths, 0, &Store::ignore_log_path, too_long,
       "an entry of `ignored_log_paths` is 4097 bytes long, more than the 4096 allowed"},
      {"the last free place", &models::AppSettings::ignored_group_keys, models::kMaxSettingsListEntries - 1,
       &Store::ignore_group, "live", ""},
      {"one more beside a stored list over its bound", &models::AppSettings::ignored_log_paths,
       models::kMaxSettingsListEntries + 1, &Store::ignore_log_path, "/var/log/app.log",
       "`ignored_log_paths` holds 2002 entries, more than the 2000 allowed"},
      {"one fewer of a stored list over its bound", &models::AppSettings::ignored_log_paths,
       models::kMaxSettingsListEntries + 1, &Store::unignore_log_path, "/stored/7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List full;
    for (std::size_t i = 0; i < c.stored_entries; ++i) full.push_back("/stored/" + std::to_string(i));
    set_list(c.list, full);
    // Repeated in each pass because a saved edit may have acknowledged these issues; another
    // upsert opens them again for the next case.
    upsert(finding("shown", "threshold"));
    upsert(finding("logged", "filelog:/var/log/app.log"));
    const std::string before = *store().get_settings_raw().value();

    const auto edited = (store().*c.edit)(c.value);
    if (c.message.empty()) {
      ASSERT_TRUE(edited) << edited.error().chain();
      EXPECT_EQ(stored().*c.list, (*edited).*c.list);
      // Both saved cases end exactly on the bound: 1999 plus one, and 2001 minus one.
      EXPECT_EQ((stored().*c.list).size(), models::kMaxSettingsListEntries);
      continue;
    }
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().chain(), c.message);
    // Compares the raw text, so even rewriting the same settings in another form would show.
    EXPECT_EQ(*store().get_settings_raw().value(), before);
    EXPECT_EQ(open_fingerprints(), "logged,shown");
  }
}

}  // namespace
}  // namespace quorvex_lib::store
