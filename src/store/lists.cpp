// The settings list edits: ignore and favourite groups, ignore and exclude
// log paths. The ignore and exclude edits also acknowledge what they hide.
#include "core/text.hpp"
#include "models/paths.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

#include <algorithm>
#include <system_error>

namespace quorvex_lib::store {
namespace {

auto equal_entry(std::string_view value) {
  return [value](const std::string& entry) { return text::equals_ignore_ascii_case(entry, value); };
}

bool is_existing_folder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

void Store::ensure_list_entry(std::vector<std::string>& list, std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  if (trimmed.empty()) return;
  if (std::any_of(list.begin(), list.end(), equal_entry(trimmed))) return;
  list.emplace_back(trimmed);
}

void Store::remove_list_entry(std::vector<std::string>& list, std::string_view value) {
  const auto found = std::find_if(list.begin(), list.end(), equal_entry(text::trim(value)));
  if (found != list.end()) list.erase(found);
}

// An ignore or exclude that cannot be saved must not hide issues either.
Result<void> Store::check_list_change(const std::function<void(models::AppSettings&)>& change) {
  const auto stored = TRY(read_settings_row());
  auto changed = stored;
  change(changed);
  return models::check_settings_change(stored, changed);
}

// The list change runs on the record re-read inside the transaction, so an
// edit never loses a change another thread or program saved meanwhile. The
// record is saved also when the list did not change.
Result<models::AppSettings> Store::save_list_change(const std::function<void(models::AppSettings&)>& change) {
  auto saved = TRY(modify_settings([&](models::AppSettings& settings) -> Result<bool> {
    change(settings);
    return true;
  }));
  if (!saved) return fail("settings list edit was not saved");
  return std::move(*saved);
}

// Each edit reads the settings first: a row that cannot be read, or a change
// over a bound, ends it before anything is acknowledged. Acknowledgement
// failures do not stop the edit.
Result<models::AppSettings> Store::ignore_group(std::string_view key) {
  const auto change = [&](models::AppSettings& settings) { ensure_list_entry(settings.ignored_group_keys, key); };
  TRY(check_list_change(change));
  (void)acknowledge_issues_by_group(text::trim(key));
  return save_list_change(change);
}

Result<models::AppSettings> Store::unignore_group(std::string_view key) {
  TRY(read_settings_row());
  return save_list_change([&](models::AppSettings& settings) { remove_list_entry(settings.ignored_group_keys, key); });
}

Result<models::AppSettings> Store::ignore_log_path(std::string_view path) {
  const std::string expanded = models::expand_user_path(path);
  const auto change = [&](models::AppSettings& settings) { ensure_list_entry(settings.ignored_log_paths, expanded); };
  TRY(check_list_change(change));
  (void)acknowledge_issues_by_log_path(expanded);
  return save_list_change(change);
}

Result<models::AppSettings> Store::unignore_log_path(std::string_view path) {
  TRY(read_settings_row());
  const std::string expanded = models::expand_user_path(path);
  return save_list_change([&](models::AppSettings& settings) {
    remove_list_entry(settings.ignored_log_paths, expanded);
    remove_list_entry(settings.ignored_log_paths, path);
  });
}

// The path acknowledgement covers every file at any depth under a folder;
// the group acknowledgement adds the issues whose group is the folder itself.
Result<models::AppSettings> Store::exclude_log_path(std::string_view path) {
  const std::string expanded = models::expand_user_path(path);
  const auto change = [&](models::AppSettings& settings) { ensure_list_entry(settings.excluded_log_paths, expanded); };
  TRY(check_list_change(change));
  (void)acknowledge_issues_by_log_path(expanded);
  if (is_existing_folder(expanded)) (void)acknowledge_issues_by_group("log:" + text::ascii_lower(expanded));
  return save_list_change(change);
}

Result<models::AppSettings> Store::unexclude_log_path(std::string_view path) {
  TRY(read_settings_row());
  const std::string expanded = models::expand_user_path(path);
  return save_list_change([&](models::AppSettings& settings) {
    remove_list_entry(settings.excluded_log_paths, expanded);
    remove_list_entry(settings.excluded_log_paths, path);
  });
}

Result<models::AppSettings> Store::toggle_favorite_group(std::string_view key) {
  TRY(read_settings_row());
  const std::string_view trimmed = text::trim(key);
  return save_list_change([&](models::AppSettings& settings) {
    if (trimmed.empty()) return;
    auto& favorites = settings.favorite_group_keys;
    const auto found = std::find_if(favorites.begin(), favorites.end(), equal_entry(trimmed));
    if (found != favorites.end()) {
      favorites.erase(found);
      return;
    }
    favorites.emplace_back(trimmed);
  });
}

}  // namespace quorvex_lib::store
