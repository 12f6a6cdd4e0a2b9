/*
 * Keeps an in-memory keyring and installs it as the secret store of the whole process.
 * install_test_doubles() hands ownership to the platform layer and keeps a plain pointer, which
 * test_secret_store() dereferences, so the install has to come first. One mutex guards the items,
 * the switches and the counters. The interface methods count themselves before they look at the
 * switches, while the setters and readers for tests leave the counters alone.
 */
#include "support/doubles.hpp"

#include <memory>

namespace quorvex_test {

using quorvex_lib::Result;

bool MemorySecretStore::available() {
  std::lock_guard lock(mutex_);
  ++calls_;
  return available_;
}

Result<std::optional<std::string>> MemorySecretStore::lookup(std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (!available_) return quorvex_lib::fail("keyring not reachable");
  const auto found = items_.find(account);
  // An absent item is a success holding no value, so callers can tell it from an unreachable
  // keyring, which is an error.
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<void> MemorySecretStore::store(std::string_view account, std::string_view, std::string_view secret) {
  std::lock_guard lock(mutex_);
  ++calls_;
  // Counted before the refusal check, so a refused store still raises both counters and leaves the
  // old item in place.
  ++writes_;
  if (!available_ || store_fails_) return quorvex_lib::fail("keyring refused the item");
  items_.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

Result<void> MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_;
  ++writes_;
  if (!available_) return quorvex_lib::fail("keyring not reachable");
  // Removing an account that has no item succeeds and still counts as a write.
  if (const auto found = items_.find(account); found != items_.end()) items_.erase(found);
  return {};
}

void MemorySecretStore::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void MemorySecretStore::set_store_fails(bool fails) {
  std::lock_guard lock(mutex_);
  store_fails_ = fails;
}

std::optional<std::string> MemorySecretStore::item(std::string_view account) const {
  std::lock_guard lock(mutex_);
  const auto found = items_.find(account);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::size_t MemorySecretStore::item_count() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::size_t MemorySecretStore::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t MemorySecretStore::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

namespace {
MemorySecretStore* installed_double = nullptr;
}

MemorySecretStore& test_secret_store() { return *installed_double; }

void install_test_doubles() {
  auto keyring = std::make_unique<MemorySecretStore>();
  // Taken before the move below empties the unique_ptr.
  installed_double = keyring.get();
  quorvex_lib::platform::install_secret_store(std::move(keyring));
}

}  // namespace quorvex_test
