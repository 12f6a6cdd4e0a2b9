// The OS keyring, where the Gemini API key lives when one is reachable.
//
// Items are addressed by an account text (the store uses the absolute data
// directory, so another data directory never shares the user's key). No call
// ever prompts the user: a locked or missing collection counts as not
// reachable. Implementations must be safe to call from any thread; callers
// never call them while holding a lock or inside a database transaction.
#pragma once

#include "core/error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // True when items can be read and written without prompting.
  virtual bool available() = 0;
  // The secret of `account`; absent when there is no such item.
  virtual Result<std::optional<std::string>> lookup(std::string_view account) = 0;
  // Creates or replaces the item of `account`.
  virtual Result<void> store(std::string_view account, std::string_view label, std::string_view secret) = 0;
  // Deletes the item of `account`; a missing item is not an error.
  virtual Result<void> remove(std::string_view account) = 0;
};

// The process-wide keyring: the system's own unless one was installed.
SecretStore& secret_store();
// Replaces the process-wide keyring (tests install an in-memory one). Call
// before any thread uses it.
void install_secret_store(std::unique_ptr<SecretStore> store);
// The system's keyring (Secret Service on Linux), probed once per process.
std::unique_ptr<SecretStore> make_system_secret_store();

// The file the system keyring's library is loaded from at first use.
inline constexpr std::string_view kSecretLibraryFile = "libsecret-1.so.0";
// Loads `file_name` as the keyring library and looks up every function the
// keyring calls, without talking to any service; an error names the library
// and, for an incomplete one, the missing function.
Result<void> check_secret_library(std::string_view file_name);

}  // namespace quorvex_lib::platform
