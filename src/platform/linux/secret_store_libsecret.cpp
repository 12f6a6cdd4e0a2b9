// The Secret Service keyring through libsecret, loaded (and GLib with it)
// only when a key is first read, stored or cleared on a machine with a
// session bus.
#include "platform/secret_store.hpp"

#include "platform/shared_library.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fmt/format.h>
#include <mutex>
#include <string>

namespace quorvex_lib::platform {
namespace {

constexpr const char* kAccountAttribute = "data_dir";

// The libsecret and GLib functions used, with their declared types. GLib's
// come from libsecret's own dependencies.
struct SecretLibrary {
  decltype(&::secret_service_get_sync) service_get_sync = nullptr;
  decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
  decltype(&::secret_collection_get_locked) collection_get_locked = nullptr;
  decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
  decltype(&::secret_password_store_sync) password_store_sync = nullptr;
  decltype(&::secret_password_clear_sync) password_clear_sync = nullptr;
  decltype(&::secret_password_free) password_free = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
};

Result<SecretLibrary> load_secret_library(std::string_view file_name) {
  const SharedLibrary library = TRY(SharedLibrary::open(file_name));
  SecretLibrary table;
  TRY(library.bind(table.service_get_sync, "secret_service_get_sync"));
  TRY(library.bind(table.collection_for_alias_sync, "secret_collection_for_alias_sync"));
  TRY(library.bind(table.collection_get_locked, "secret_collection_get_locked"));
  TRY(library.bind(table.password_lookup_sync, "secret_password_lookup_sync"));
  TRY(library.bind(table.password_store_sync, "secret_password_store_sync"));
  TRY(library.bind(table.password_clear_sync, "secret_password_clear_sync"));
  TRY(library.bind(table.password_free, "secret_password_free"));
  TRY(library.bind(table.error_free, "g_error_free"));
  TRY(library.bind(table.object_unref, "g_object_unref"));
  return table;
}

// Loaded once per process by the first thread that needs it.
const Result<SecretLibrary>& secret_library() {
  static const Result<SecretLibrary> loaded = load_secret_library(kSecretLibraryFile);
  return loaded;
}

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
Error keyring_error(const SecretLibrary& secret, std::string_view what, GError* error) {
  std::string message = fmt::format("{}: {}", what, error != nullptr ? error->message : "unknown error");
  if (error != nullptr) secret.error_free(error);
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
// A keyring library that cannot be loaded counts as no keyring; its error
// is what lookup, store and remove report.
bool probe_default_collection() {
  if (!session_bus_configured()) return false;
  const auto& loaded = secret_library();
  if (!loaded) return false;
  const SecretLibrary& secret = *loaded;
  GError* error = nullptr;
  SecretService* service = secret.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    if (error != nullptr) secret.error_free(error);
    return false;
  }
  SecretCollection* collection =
      secret.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool usable = false;
  if (collection != nullptr) {
    usable = secret.collection_get_locked(collection) == FALSE;
    secret.object_unref(collection);
  }
  if (error != nullptr) secret.error_free(error);
  secret.object_unref(service);
  return usable;
}

class LibsecretStore final : public SecretStore {
 public:
  bool available() override {
    std::call_once(probed_, [this] { available_ = probe_default_collection(); });
    return available_;
  }

  Result<std::optional<std::string>> lookup(std::string_view account) override {
    const SecretLibrary& library = *TRY_CONTEXT(loaded_library(), "read keyring item");
    const std::string key(account);
    GError* error = nullptr;
    gchar* secret = library.password_lookup_sync(api_key_schema(), nullptr, &error, kAccountAttribute, key.c_str(),
                                                 static_cast<const char*>(nullptr));
    if (error != nullptr) return fail(keyring_error(library, "read keyring item", error));
    if (secret == nullptr) return std::optional<std::string>();
    std::optional<std::string> value(secret);
    library.password_free(secret);
    return value;
  }

  Result<void> store(std::string_view account, std::string_view label, std::string_view secret) override {
    const SecretLibrary& library = *TRY_CONTEXT(loaded_library(), "write keyring item");
    const std::string key(account);
    const std::string title(label);
    const std::string password(secret);
    GError* error = nullptr;
    const gboolean stored =
        library.password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, title.c_str(), password.c_str(),
                                    nullptr, &error, kAccountAttribute, key.c_str(), static_cast<const char*>(nullptr));
    if (stored == FALSE || error != nullptr) return fail(keyring_error(library, "write keyring item", error));
    return {};
  }

  Result<void> remove(std::string_view account) override {
    const SecretLibrary& library = *TRY_CONTEXT(loaded_library(), "delete keyring item");
    const std::string key(account);
    GError* error = nullptr;
    library.password_clear_sync(api_key_schema(), nullptr, &error, kAccountAttribute, key.c_str(),
                                static_cast<const char*>(nullptr));
    if (error != nullptr) return fail(keyring_error(library, "delete keyring item", error));
    return {};
  }

 private:
  static Result<const SecretLibrary*> loaded_library() {
    const auto& loaded = secret_library();
    if (!loaded) return fail(loaded.error());
    return &*loaded;
  }

  std::once_flag probed_;
  bool available_ = false;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store() { return std::make_unique<LibsecretStore>(); }

Result<void> check_secret_library(std::string_view file_name) {
  TRY(load_secret_library(file_name));
  return {};
}

}  // namespace quorvex_lib::platform
