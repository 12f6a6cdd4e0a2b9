// The Secret Service keyring through libsecret.
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fmt/format.h>
#include <mutex>
#include <string>

namespace quorvex_lib::platform {
namespace {

constexpr const char* kAccountAttribute = "data_dir";

const SecretSchema* api_key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "org.quorvex.GeminiApiKey";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0].name = kAccountAttribute;
    made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return made;
  }();
  return &schema;
}

// Takes ownership of a GError and turns it into our error.
Error keyring_error(std::string_view what, GError* error) {
  std::string message = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return Error(std::move(message));
}

// A session bus we may talk to without GLib falling back to auto-launching
// one (which may start X11 helpers or hang on a headless machine).
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || runtime_dir[0] == '\0') return false;
  struct stat info {};
  const std::string socket = std::string(runtime_dir) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Reachable means: a Secret Service answers and its default collection exists
// and is unlocked, so storing never needs an unlock prompt.
bool probe_default_collection() {
  if (!session_bus_configured()) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool usable = false;
  if (collection != nullptr) {
    usable = secret_collection_get_locked(collection) == FALSE;
    g_object_unref(collection);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(service);
  return usable;
}

class LibsecretStore final : public SecretStore {
 public:
  bool available() override {
    std::call_once(probed_, [this] { available_ = probe_default_collection(); });
    return available_;
  }

  Result<std::optional<std::string>> lookup(std::string_view account) override {
    const std::string key(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(api_key_schema(), nullptr, &error, kAccountAttribute, key.c_str(),
                                                static_cast<const char*>(nullptr));
    if (error != nullptr) return fail(keyring_error("read keyring item", error));
    if (secret == nullptr) return std::optional<std::string>();
    std::optional<std::string> value(secret);
    secret_password_free(secret);
    return value;
  }

  Result<void> store(std::string_view account, std::string_view label, std::string_view secret) override {
    const std::string key(account);
    const std::string title(label);
    const std::string password(secret);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, title.c_str(), password.c_str(),
                                   nullptr, &error, kAccountAttribute, key.c_str(), static_cast<const char*>(nullptr));
    if (stored == FALSE || error != nullptr) return fail(keyring_error("write keyring item", error));
    return {};
  }

  Result<void> remove(std::string_view account) override {
    const std::string key(account);
    GError* error = nullptr;
    secret_password_clear_sync(api_key_schema(), nullptr, &error, kAccountAttribute, key.c_str(),
                               static_cast<const char*>(nullptr));
    if (error != nullptr) return fail(keyring_error("delete keyring item", error));
    return {};
  }

 private:
  std::once_flag probed_;
  bool available_ = false;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace quorvex_lib::platform
