// Process-wide test doubles the test main installs before any test runs.
#pragma once

#include "platform/secret_store.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_test {

void install_test_doubles();

// An in-memory keyring. Reachable unless a test says otherwise; a test that
// wants the "no keyring" path calls set_available(false) before the first
// store operation.
class MemorySecretStore final : public quorvex_lib::platform::SecretStore {
 public:
  bool available() override;
  quorvex_lib::Result<std::optional<std::string>> lookup(std::string_view account) override;
  quorvex_lib::Result<void> store(std::string_view account, std::string_view label, std::string_view secret) override;
  quorvex_lib::Result<void> remove(std::string_view account) override;

  void set_available(bool available);
  // Makes every later store() fail, as a keyring refusing the item would.
  void set_store_fails(bool fails);
  // The item of `account`, read without going through the interface.
  std::optional<std::string> item(std::string_view account) const;
  std::size_t item_count() const;
  // Calls of store() and remove() so far.
  std::size_t write_count() const;
  // Calls of any kind so far, the reachability probe included.
  std::size_t call_count() const;

 private:
  mutable std::mutex mutex_;
  bool available_ = true;
  bool store_fails_ = false;
  std::size_t writes_ = 0;
  std::size_t calls_ = 0;
  std::map<std::string, std::string, std::less<>> items_;
};

// The double installed as the process-wide keyring.
MemorySecretStore& test_secret_store();

}  // namespace quorvex_test
