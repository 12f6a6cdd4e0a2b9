#include "collectors/latency/certificate_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace quorvex_lib::collectors::latency {

namespace {

using std::chrono::nanoseconds;

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// The checks libcurl puts on the store it reads itself: issuers among the
// trusted certificates are tried first, and a trusted intermediate ends a
// chain as a root does.
constexpr unsigned long kVerifyFlags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;

// Reads the bundle as libcurl would; the folder is only looked into when a
// handshake needs an issuer that the bundle lacks, and what is found there
// stays in the store, however the folder changes afterwards.
std::shared_ptr<X509_STORE> read_store(const CertificateSource& source) {
  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  const bool read =
      store && (source.bundle_file.empty() || X509_STORE_load_file(store.get(), source.bundle_file.c_str()) == 1) &&
      (source.folder.empty() || X509_STORE_load_path(store.get(), source.folder.c_str()) == 1);
  if (!read) {
    // Left queued, the reasons would be taken for those of a later handshake.
    ERR_clear_error();
    return nullptr;
  }
  X509_STORE_set_flags(store.get(), kVerifyFlags);
  return std::shared_ptr<X509_STORE>(store.release(), StoreDeleter{});
}

// OpenSSL opens a folder's certificates only under their hashed names,
// "%08lx.%d" (and "%08lx.r%d" for revocation lists), never by listing it; a
// name of any other form cannot change what a reading trusts.
bool is_hashed_name(std::string_view name) {
  constexpr std::size_t kHashDigits = 8;
  if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') return false;
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!std::ranges::all_of(name.substr(0, kHashDigits), is_hex)) return false;
  std::string_view suffix = name.substr(kHashDigits + 1);
  if (suffix.starts_with('r')) suffix.remove_prefix(1);
  return !suffix.empty() && std::ranges::all_of(suffix, is_digit);
}

time::Instant instant_of(const timespec& time) {
  return time::Instant{static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

detail::FileIdentity identity_of(const struct stat& status) {
  return detail::FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                              static_cast<std::int64_t>(status.st_size), instant_of(status.st_mtim),
                              instant_of(status.st_ctim)};
}

// Links are followed: the file a path leads to is what a reading opens. A
// link is never rewritten, only replaced, which changes its folder.
std::optional<detail::FileIdentity> identity_at(int folder, const char* path) {
  struct stat status {};
  if (::fstatat(folder, path, &status, 0) != 0) return std::nullopt;
  return identity_of(status);
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The folder itself (its times change with every name added, removed or
// pointed elsewhere) and each certificate it names (whose file may be
// rewritten in place, even outside the folder, leaving the folder as it was).
void look_at_folder(const std::string& folder, detail::SourceState& state) {
  state.folder = identity_at(AT_FDCWD, folder.c_str());
  if (!state.folder) return;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
  if (!directory) return;
  const int descriptor = ::dirfd(directory.get());
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!is_hashed_name(entry->d_name)) continue;
    state.entries.emplace_back(entry->d_name, identity_at(descriptor, entry->d_name));
  }
  std::ranges::sort(state.entries, {}, &std::pair<std::string, std::optional<detail::FileIdentity>>::first);
}

detail::SourceState look_at(const CertificateSource& source) {
  detail::SourceState state;
  if (!source.bundle_file.empty()) state.bundle = identity_at(AT_FDCWD, source.bundle_file.c_str());
  if (!source.folder.empty()) look_at_folder(source.folder, state);
  return state;
}

// The latest time any file of `state` was changed.
time::Instant latest_change(const detail::SourceState& state) {
  time::Instant latest;
  const auto take = [&latest](const std::optional<detail::FileIdentity>& identity) {
    if (identity) latest = std::max({latest, identity->modified, identity->changed});
  };
  take(state.bundle);
  take(state.folder);
  for (const auto& entry : state.entries) take(entry.second);
  return latest;
}

}  // namespace

CertificateStore::CertificateStore(CertificateSource source, const time::MonotonicClock& age_clock,
                                   const time::Clock& wall_clock)
    : source_(std::move(source)), age_clock_(age_clock), wall_clock_(wall_clock) {}

std::shared_ptr<X509_STORE> CertificateStore::current() {
  if (source_.bundle_file.empty() && source_.folder.empty()) return nullptr;
  const std::lock_guard lock(mutex_);
  const time::Instant looked_at = wall_clock_.now();
  detail::SourceState state = look_at(source_);
  // A bundle that cannot be looked at cannot be read either.
  if (!source_.bundle_file.empty() && !state.bundle) return nullptr;
  const nanoseconds now = age_clock_.now();
  const bool fresh =
      read_at_ && read_from_settled_ && state == read_from_ && now - *read_at_ < kCertificateStoreLifetime;
  if (fresh) return store_;
  // A bundle that failed to read is not tried again until it changes.
  store_ = read_store(source_);
  read_from_settled_ = latest_change(state) < time::add_seconds(looked_at, -kCertificateSettleSeconds);
  read_from_ = std::move(state);
  read_at_ = now;
  return store_;
}

}  // namespace quorvex_lib::collectors::latency
