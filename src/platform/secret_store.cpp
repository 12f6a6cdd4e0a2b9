/*
 * Keeps one process-wide keyring, made on first use unless one was installed before.
 */
#include "platform/secret_store.hpp"

namespace quorvex_lib::platform {
namespace {

std::unique_ptr<SecretStore>& installed() {
  static std::unique_ptr<SecretStore> store;
  return store;
}

}  // namespace

SecretStore& secret_store() {
  // The static initializer runs once even when threads race here; later calls skip it.
  static const bool made = [] {
    if (!installed()) installed() = make_system_secret_store();
    return true;
  }();
  (void)made;
  return *installed();
}

void install_secret_store(std::unique_ptr<SecretStore> store) { installed() = std::move(store); }

}  // namespace quorvex_lib::platform
