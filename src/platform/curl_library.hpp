// libcurl, loaded and globally initialised at the first reachability probe
// or Gemini request rather than at start-up.
//
// The global initialisation runs once, inside the thread-safe first call of
// curl_library(), and only with a libcurl that reports a thread-safe global
// initialisation: the desktop program makes its first request from whichever
// thread gets there first, with other threads already running.
#pragma once

#include "core/error.hpp"

#include <curl/curl.h>
#include <openssl/types.h>

#include <string>
#include <string_view>

namespace quorvex_lib::platform {

inline constexpr std::string_view kCurlLibraryFile = "libcurl.so.4";

// The libcurl functions this system calls, with their declared types.
struct CurlLibrary {
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_dup) url_dup = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// What it takes to hand a handle's TLS context a certificate store built in
// this process. Only a libcurl whose TLS library is the OpenSSL major version
// this process links has one: the two then share one loaded libcrypto, and
// with it the store's type.
struct CurlOpenSsl {
  void (*set_cert_store)(SSL_CTX* context, X509_STORE* store) = nullptr;
  // The bundle and the hashed folder libcurl trusts by default ("" for none).
  std::string ca_file;
  std::string ca_path;
};

// The process's libcurl, ready for use. The first call loads it and runs the
// global initialisation; its outcome, success or error, is kept for every
// later call.
Result<const CurlLibrary*> curl_library();

// The TLS side of the process's libcurl (loading libcurl first when it is not
// yet); the first call's outcome is kept. An error when libcurl cannot be
// loaded or uses another TLS library.
Result<const CurlOpenSsl*> curl_openssl();

// Opens `file_name` and fills the table without initialising anything; an
// error names the library and, for an incomplete one, the missing function.
Result<CurlLibrary> load_curl_library(std::string_view file_name);

}  // namespace quorvex_lib::platform
