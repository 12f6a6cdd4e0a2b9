// The store against a real Secret Service keyring. Each case runs in its own
// private session bus (run-with-keyring.sh), never the user's keyring.
#include "models/settings.hpp"
#include "platform/secret_store.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

namespace quorvex_lib {
namespace {

using quorvex_test::TempDir;

// Reads the row with SQLite itself, because get_settings() returns the key no matter where it is
// kept. The text is copied before the statement is finalized, which ends the life of the column's
// memory, and the statement goes before the handle, since sqlite3_close() refuses while one is
// open.
std::string row_key(const std::filesystem::path& db) {
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(handle, "SELECT json FROM settings", -1, &stmt, nullptr);
  std::string text;
  if (sqlite3_step(stmt) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return models::settings_from_text(text).value().gemini_api_key;
}

// Starts from the stored settings, so saving a key leaves every other value as it was. A failed
// read is returned before anything is written.
Result<void> save_key(store::Store& store, const std::string& key) {
  auto settings = TRY(store.get_settings());
  settings.gemini_api_key = key;
  return store.save_settings(settings);
}

// A missing entry is a successful lookup without a value, not an error. Storing under the same
// name replaces the text, removing an entry twice succeeds both times, and the neighbouring entry
// is not touched.
TEST(Keyring, SecretServiceRoundTrip) {
  auto keyring = platform::make_system_secret_store();
  ASSERT_TRUE(keyring->available());
  EXPECT_EQ(keyring->lookup("/tmp/quorvex-a").value(), std::nullopt);
  ASSERT_TRUE(keyring->store("/tmp/quorvex-a", "label", "one"));
  ASSERT_TRUE(keyring->store("/tmp/quorvex-a", "label", "two"));
  ASSERT_TRUE(keyring->store("/tmp/quorvex-b", "label", "other"));
  EXPECT_EQ(keyring->lookup("/tmp/quorvex-a").value(), "two");
  ASSERT_TRUE(keyring->remove("/tmp/quorvex-a"));
  ASSERT_TRUE(keyring->remove("/tmp/quorvex-a"));
  EXPECT_EQ(keyring->lookup("/tmp/quorvex-a").value(), std::nullopt);
  EXPECT_EQ(keyring->lookup("/tmp/quorvex-b").value(), "other");
}

TEST(Keyring, StoreKeepsTheKeyInTheKeyringAndClearsIt) {
  TempDir dir;
  const auto db = dir / "data" / "quorvex.db";
  auto store = store::Store::open(db);
  ASSERT_TRUE(store) << store.error().chain();
  ASSERT_TRUE(save_key(**store, "AIza-test-key"));
  EXPECT_EQ(row_key(db), "");
  // The keyring entry goes by the folder of the database and not by the file in it.
  EXPECT_EQ(platform::secret_store().lookup((dir / "data").string()).value(), "AIza-test-key");
  EXPECT_EQ((*store)->get_settings().value().gemini_api_key, "AIza-test-key");

  // A store in another folder looks under another name, so it must not see the key of the first.
  auto other = store::Store::open(dir / "other" / "quorvex.db");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->get_settings().value().gemini_api_key, "");

  // An empty key removes the entry; the lookup then finds no value instead of an empty text.
  ASSERT_TRUE(save_key(**store, ""));
  EXPECT_EQ(platform::secret_store().lookup((dir / "data").string()).value(), std::nullopt);
  EXPECT_EQ((*store)->get_settings().value().gemini_api_key, "");
  EXPECT_EQ(row_key(db), "");
}

// Both variables have to go, since the session bus can also be found through a socket in the
// runtime folder. They are not set again, so a test that needs the keyring has to run before this
// one.
TEST(Keyring, NoSessionBusMeansNoKeyring) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(platform::make_system_secret_store()->available());
}

}  // namespace
}  // namespace quorvex_lib

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Declared here so that the folder outlives all the tests, and put in the environment before the
  // first of them runs.
  const quorvex_test::TempDir data_dir;
  ::setenv("QUORVEX_DATA_DIR", data_dir.path().c_str(), 1);
  return RUN_ALL_TESTS();
}
