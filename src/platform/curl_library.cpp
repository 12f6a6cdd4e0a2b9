#include "platform/curl_library.hpp"

#include "platform/shared_library.hpp"

#include <fmt/format.h>
#include <openssl/opensslv.h>

#include <string_view>

namespace quorvex_lib::platform {
namespace {

Result<void> bind_all(const SharedLibrary& library, CurlLibrary& table) {
  TRY(library.bind(table.version_info, "curl_version_info"));
  TRY(library.bind(table.global_init, "curl_global_init"));
  TRY(library.bind(table.easy_init, "curl_easy_init"));
  TRY(library.bind(table.easy_cleanup, "curl_easy_cleanup"));
  TRY(library.bind(table.easy_reset, "curl_easy_reset"));
  TRY(library.bind(table.easy_setopt, "curl_easy_setopt"));
  TRY(library.bind(table.easy_perform, "curl_easy_perform"));
  TRY(library.bind(table.easy_getinfo, "curl_easy_getinfo"));
  TRY(library.bind(table.easy_strerror, "curl_easy_strerror"));
  TRY(library.bind(table.slist_append, "curl_slist_append"));
  TRY(library.bind(table.slist_free_all, "curl_slist_free_all"));
  TRY(library.bind(table.url, "curl_url"));
  TRY(library.bind(table.url_cleanup, "curl_url_cleanup"));
  TRY(library.bind(table.url_set, "curl_url_set"));
  TRY(library.bind(table.url_get, "curl_url_get"));
  TRY(library.bind(table.url_dup, "curl_url_dup"));
  TRY(library.bind(table.free, "curl_free"));
  return {};
}

// Without the thread-safe flag, curl_global_init may race other threads'
// first use of the TLS library it initialises; such a build is refused
// rather than initialised from an arbitrary thread.
Result<void> initialise(const CurlLibrary& table) {
  const curl_version_info_data* version = table.version_info(CURLVERSION_NOW);
  if (version == nullptr || (version->features & CURL_VERSION_THREADSAFE) == 0) {
    return fail(fmt::format("{} does not report a thread-safe global initialisation", kCurlLibraryFile));
  }
  const CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return fail(fmt::format("initialise {}: {}", kCurlLibraryFile, table.easy_strerror(code)));
  return {};
}

Result<CurlLibrary> load_and_initialise() {
  CurlLibrary table = TRY(load_curl_library(kCurlLibraryFile));
  TRY(initialise(table));
  return table;
}

// libcurl names its TLS library "OpenSSL/3.0.19"; the version this process
// links is the one in its headers (the library's soname carries the major).
Result<CurlOpenSsl> find_openssl(const CurlLibrary& table) {
  const curl_version_info_data* version = table.version_info(CURLVERSION_NOW);
  const std::string linked = fmt::format("OpenSSL/{}.", OPENSSL_VERSION_MAJOR);
  if (version == nullptr || version->ssl_version == nullptr ||
      !std::string_view(version->ssl_version).starts_with(linked)) {
    return fail(fmt::format("{} does not use OpenSSL {}", kCurlLibraryFile, OPENSSL_VERSION_MAJOR));
  }
  const SharedLibrary library = TRY(SharedLibrary::open(kCurlLibraryFile));
  CurlOpenSsl openssl;
  TRY(library.bind(openssl.set_cert_store, "SSL_CTX_set_cert_store"));
  // The default locations are reported from 7.70 on.
  if (version->age >= CURLVERSION_NINTH) {
    if (version->cainfo != nullptr) openssl.ca_file = version->cainfo;
    if (version->capath != nullptr) openssl.ca_path = version->capath;
  }
  return openssl;
}

Result<CurlOpenSsl> load_openssl() {
  const CurlLibrary* table = TRY(curl_library());
  return find_openssl(*table);
}

}  // namespace

Result<CurlLibrary> load_curl_library(std::string_view file_name) {
  const SharedLibrary library = TRY(SharedLibrary::open(file_name));
  CurlLibrary table;
  TRY(bind_all(library, table));
  return table;
}

Result<const CurlLibrary*> curl_library() {
  // A function-local static: the first caller loads, concurrent callers wait.
  static const Result<CurlLibrary> loaded = load_and_initialise();
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

Result<const CurlOpenSsl*> curl_openssl() {
  static const Result<CurlOpenSsl> found = load_openssl();
  if (!found) return fail(found.error());
  return &*found;
}

}  // namespace quorvex_lib::platform
