// The settings row: reads, whole saves, transactional changes, and where the
// Gemini API key lives (keyring or row).
#include "core/json.hpp"
#include "logbook/log.hpp"
#include "platform/secret_store.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>

namespace quorvex_lib::store {
namespace {

constexpr const char* kSelectSettings = "SELECT json FROM settings WHERE id = 1";
constexpr const char* kUpsertSettings =
    "INSERT INTO settings (id, json) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET json = excluded.json";
constexpr std::string_view kKeyringLabel = "Quorvex Gemini API key";
constexpr std::string_view kKeyInRowWarning =
    "no OS keyring reachable: the Gemini API key is kept in the database, readable only by this user";
constexpr std::string_view kOverBoundsWarning =
    "the stored settings are read as they stand, over their bounds; a change that takes them further is refused: {}";

Result<std::optional<std::string>> select_settings_text(detail::Connection& connection) {
  auto select = TRY(connection.prepare(kSelectSettings));
  if (!TRY(select.step())) return std::optional<std::string>();
  auto text = select.text(0);
  if (!text) return fail("settings row: json is not text");
  return text;
}

Result<models::AppSettings> settings_from_row(const std::optional<std::string>& text) {
  if (!text) return models::AppSettings::defaults();
  return detail::parse_settings(*text);
}

Result<void> upsert_settings_text(detail::Connection& connection, const std::string& text) {
  auto upsert = TRY(connection.prepare(kUpsertSettings));
  return upsert.bind(1, text).run();
}

// The keyring's key for this data directory; a keyring that cannot be read
// counts as holding none (reads never fail on it).
std::optional<std::string> keyring_key(std::string_view account) {
  auto& keyring = platform::secret_store();
  if (!keyring.available()) return std::nullopt;
  auto found = keyring.lookup(account);
  if (!found) {
    LOG_WARN(kLogTarget, "could not read the Gemini API key from the keyring", {"error", found.error()});
    return std::nullopt;
  }
  return *found;
}

void warn_key_in_row_once() {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) LOG_WARN(kLogTarget, kKeyInRowWarning);
}

// A row over a bound was stored by an older version, which allowed more, or
// by hand; it is the user's own record and opens, so saying it once is
// enough.
void warn_over_bounds_once(const models::AppSettings& settings) {
  static std::atomic<bool> warned{false};
  if (warned.load()) return;
  const auto over = models::settings_over_bounds(settings);
  if (over.empty() || warned.exchange(true)) return;
  LOG_WARN(kLogTarget, fmt::format(kOverBoundsWarning, fmt::join(over, "; ")));
}

// What a settings change does with the key once its transaction committed.
enum class KeyringStep { none, store_new_key, delete_key };

}  // namespace

Result<models::AppSettings> detail::parse_settings(std::string_view text) {
  auto settings = TRY(models::settings_from_text(text));
  // Saved before the limit, or by hand.
  settings.poll_seconds = std::min(settings.poll_seconds, models::kMaxPollSeconds);
  return settings;
}

std::string Store::keyring_account() const {
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(path_, ignored);
  if (absolute.empty()) absolute = path_;
  return absolute.lexically_normal().parent_path().string();
}

Result<std::optional<std::string>> Store::get_settings_raw() {
  std::lock_guard lock(mutex_);
  return select_settings_text(*connection_);
}

Result<models::AppSettings> Store::read_settings_row() {
  const auto text = TRY(get_settings_raw());
  auto settings = TRY(settings_from_row(text));
  warn_over_bounds_once(settings);
  return settings;
}

models::AppSettings Store::filter_settings() {
  auto settings = read_settings_row();
  return settings ? std::move(*settings) : models::AppSettings::defaults();
}

Result<models::AppSettings> Store::get_settings() {
  auto settings = TRY(read_settings_row());
  if (settings.gemini_api_key.empty()) {
    settings.gemini_api_key = keyring_key(keyring_account()).value_or("");
  }
  return settings;
}

// Inside the opening's transaction, so a change the other program saves
// while this one opens is neither overwritten by the seed nor lost to the
// migration.
Result<Store::SettingsOpening> Store::seed_or_migrate_settings() {
  const auto text = TRY(select_settings_text(*connection_));
  if (!text) {
    TRY(upsert_settings_text(*connection_, models::to_json_text(models::AppSettings::defaults())));
    return SettingsOpening::seeded;
  }
  auto settings = TRY(detail::parse_settings(*text));
  const models::AppSettings stored = settings;
  if (!models::migrate_settings_for_platform(settings)) return SettingsOpening::unchanged;
  // The migration is a change like any other: adding the own log or the
  // default watched logs to a full list would take it over its bound, so
  // the row stays as it is instead.
  if (!models::check_settings_change(stored, settings)) return SettingsOpening::unchanged;
  TRY(upsert_settings_text(*connection_, models::to_json_text(settings)));
  return SettingsOpening::migrated;
}

bool Store::start_wal_purge() {
  wal_purge_due_ = true;
  return try_wal_purge(false);
}

Result<bool> Store::modify_settings_row(const SettingsChange& change) {
  bool saved = false;
  bool purged = true;
  {
    std::lock_guard lock(mutex_);
    auto transaction = TRY(detail::Transaction::begin(*connection_));
    auto settings = TRY(settings_from_row(TRY(select_settings_text(*connection_))));
    const models::AppSettings stored = settings;
    const std::string row_key_before = settings.gemini_api_key;
    saved = TRY(change(settings));
    if (saved) {
      TRY(models::check_settings_change(stored, settings));
      TRY(upsert_settings_text(*connection_, models::to_json_text(settings)));
      const bool key_left = TRY(record_purge_if_key_left(row_key_before, settings.gemini_api_key));
      TRY(transaction.commit());
      if (key_left) purged = start_wal_purge();
    }
  }
  if (saved) LOG_DEBUG(kLogTarget, "settings persisted");
  if (!purged) LOG_INFO(kLogTarget, kWalPurgeDeferred);
  return saved;
}

Result<void> Store::save_settings(const models::AppSettings& settings) {
  TRY(modify_settings([&](models::AppSettings& stored) -> Result<bool> {
    stored = settings;
    return true;
  }));
  return {};
}

// The key read for this change is the row's key, or else the keyring's. The
// keyring is written only when the change altered that key, and never while
// the lock is held: a new key goes to the keyring first and the row drops
// its copy only once that worked; with no keyring the row keeps the key.
Result<std::optional<models::AppSettings>> Store::modify_settings(const SettingsChange& change) {
  const std::string account = keyring_account();
  const bool keyring_usable = platform::secret_store().available();
  const std::optional<std::string> keyring_before = keyring_usable ? keyring_key(account) : std::nullopt;

  models::AppSettings saved;
  std::string row_key_before;
  KeyringStep step = KeyringStep::none;
  bool key_into_row = false;
  bool purged = true;
  {
    std::lock_guard lock(mutex_);
    auto transaction = TRY(detail::Transaction::begin(*connection_));
    auto settings = TRY(settings_from_row(TRY(select_settings_text(*connection_))));
    row_key_before = settings.gemini_api_key;
    const std::string key_before = !row_key_before.empty() ? row_key_before : keyring_before.value_or("");
    settings.gemini_api_key = key_before;
    const models::AppSettings stored = settings;
    if (!TRY(change(settings))) return std::optional<models::AppSettings>();
    TRY(models::check_settings_change(stored, settings));

    saved = settings;
    std::string row_key = row_key_before;
    if (settings.gemini_api_key != key_before) {
      if (settings.gemini_api_key.empty()) {
        row_key.clear();
        if (keyring_usable) step = KeyringStep::delete_key;
      } else if (keyring_usable) {
        step = KeyringStep::store_new_key;
      } else {
        row_key = settings.gemini_api_key;
        key_into_row = true;
      }
    }
    settings.gemini_api_key = row_key;
    TRY(upsert_settings_text(*connection_, models::to_json_text(settings)));
    const bool key_left = TRY(record_purge_if_key_left(row_key_before, row_key));
    TRY(transaction.commit());
    if (key_left) purged = start_wal_purge();
  }
  LOG_DEBUG(kLogTarget, "settings persisted");
  if (!purged) LOG_INFO(kLogTarget, kWalPurgeDeferred);
  if (key_into_row) warn_key_in_row_once();

  auto& keyring = platform::secret_store();
  if (step == KeyringStep::delete_key) {
    TRY_CONTEXT(keyring.remove(account), "delete the Gemini API key from the keyring");
  }
  if (step == KeyringStep::store_new_key) {
    const std::string new_key = saved.gemini_api_key;
    const bool stored = keyring.store(account, kKeyringLabel, new_key).has_value();
    // Keyring written: the row's old copy (if any) goes. Keyring refused the
    // item: the row keeps the new key rather than losing it.
    if (stored && row_key_before.empty()) return saved;
    TRY(modify_settings_row([&](models::AppSettings& settings) -> Result<bool> {
      if (settings.gemini_api_key != row_key_before) return false;
      settings.gemini_api_key = stored ? std::string() : new_key;
      return true;
    }));
    if (!stored) warn_key_in_row_once();
  }
  return saved;
}

}  // namespace quorvex_lib::store
