#include "collectors/latency/latency.hpp"

#include "collectors/latency/certificate_store.hpp"
#include "core/own_threads.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "logbook/log.hpp"
#include "platform/curl_library.hpp"

#include <fmt/format.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace quorvex_lib::collectors::latency {

namespace {

using models::LatencyResult;
using models::LatencyTarget;
using platform::CurlLibrary;
using std::chrono::nanoseconds;

constexpr const char* kUserAgent = "Quorvex/0.1";
constexpr const char* kAcceptHeader = "Accept: */*";
constexpr long kConnectTimeoutMs = 4000;
// The 4 s read and write limits: a transfer that moves less than one byte a
// second for 4 s is given up.
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 4;
// A peer that drips a byte every few seconds would otherwise hold the scan,
// and with it the engine lock, for as long as it likes.
constexpr long kOverallTimeoutSeconds = 20;
constexpr long kMaxRedirects = 2;
constexpr const char* kProtocols = "http,https";
// The smallest receive buffer curl allows, and all of the body a probe reads.
constexpr long kBodyReadBytes = 1024;
constexpr std::string_view kSpawnFailed = "failed to spawn thread";

struct Transfer {
  const time::MonotonicClock& clock;
  std::optional<nanoseconds> first_body_at;
  std::stop_token stop;
};

// Keeps nothing of the body: the first chunk marks the answer's arrival and
// ends the transfer (curl reports that as a write error, which counts as
// success here).
std::size_t on_body(char*, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (size * count == 0) return 0;
  if (!transfer->first_body_at) transfer->first_body_at = transfer->clock.now();
  return 0;
}

// libcurl calls this at least once a second while the transfer waits, so a
// requested stop ends it that soon, whatever the peer does.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// What a probe hands its client's TLS context, for an https server reached
// directly or by a redirect. Each probe has its own copy.
struct Certificates {
  const platform::CurlOpenSsl* openssl;
  // Null until a redirect to https asks for it, when the round took none.
  std::shared_ptr<X509_STORE> store;
  CertificateStore* source = nullptr;
  bool reached_https = false;
};

// Runs once libcurl has set up the handle's TLS context, before the
// handshake; the context keeps a reference of its own to the store.
CURLcode on_tls_context(CURL*, void* context, void* user) {
  auto* certificates = static_cast<Certificates*>(user);
  certificates->reached_https = true;
  // A plain-http round took no store: the first redirect to https reads it
  // here, inside its probe's clock, so that one probe's time also holds the
  // reading. The rounds after it take the store before their clocks start.
  if (!certificates->store) certificates->store = certificates->source->current();
  if (!certificates->store) return CURLE_SSL_CACERT_BADFILE;
  if (X509_STORE_up_ref(certificates->store.get()) != 1) return CURLE_OUT_OF_MEMORY;
  certificates->openssl->set_cert_store(static_cast<SSL_CTX*>(context), certificates->store.get());
  return CURLE_OK;
}

// The process's store, over the certificates libcurl trusts by default; none
// when libcurl's TLS library is not the OpenSSL linked here. Never freed: it
// lives as long as the process, whose end OpenSSL cleans up in its own order.
CertificateStore* process_certificate_store() {
  static const time::BootClock clock;
  static CertificateStore* const store = []() -> CertificateStore* {
    const auto openssl = platform::curl_openssl();
    if (!openssl) return nullptr;
    return new CertificateStore(CertificateSource{(*openssl)->ca_file, (*openssl)->ca_path}, clock,
                                time::system_clock());
  }();
  return store;
}

// The http targets of this process that a redirect has led to https, by
// URL: their rounds take the store ahead, as rounds with an https target do.
class RedirectedToHttps {
 public:
  bool contains(const std::string& url) const {
    const std::lock_guard lock(mutex_);
    return urls_.contains(url);
  }
  void add(const std::string& url) {
    const std::lock_guard lock(mutex_);
    // Far more than a settings list holds; past it, forgetting them all
    // costs one reading inside a probe each.
    if (urls_.size() >= 8 * kMaxTargets) urls_.clear();
    urls_.insert(url);
  }

 private:
  mutable std::mutex mutex_;  // guards urls_; nothing is called while held
  std::set<std::string> urls_;
};

// Never freed, as the process's store is not: a probe may still add to it
// while the process ends.
RedirectedToHttps& redirected_to_https() {
  static RedirectedToHttps* const redirected = new RedirectedToHttps;
  return *redirected;
}

struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct HeaderListDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
struct UrlDeleter {
  const CurlLibrary* curl;
  void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// The flags libcurl reads a CURLOPT_URL with: a URL without a scheme gets
// one guessed from its host (http:// for most), and any scheme is taken so
// that the protocol check refuses it later in its own words.
constexpr unsigned int kUrlFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
constexpr const char* kUserMask = "***";

// The target's URL as the probe's client reads it, handed to the client
// itself so that what it sends and what a result shows come from one
// reading; null when the client refuses the URL (and then sends nothing).
ParsedUrl parse_url(const CurlLibrary& curl, const std::string& url) {
  ParsedUrl parsed(curl.url(), UrlDeleter{&curl});
  if (parsed && curl.url_set(parsed.get(), CURLUPART_URL, url.c_str(), kUrlFlags) != CURLUE_OK) parsed.reset();
  return parsed;
}

bool has_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* value = nullptr;
  const bool present = curl.url_get(url, part, &value, 0) == CURLUE_OK;
  curl.free(value);
  return present;
}

bool is_https(const CurlLibrary& curl, CURLU* url) {
  char* scheme = nullptr;
  const bool https = url != nullptr && curl.url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                     text::equals_ignore_ascii_case(scheme, "https");
  curl.free(scheme);
  return https;
}

// Whether a probe of `target` will need the certificates: an https target,
// or an http one that a redirect led to https before.
bool needs_certificates(const CurlLibrary& curl, const LatencyTarget& target) {
  return is_https(curl, parse_url(curl, target.url).get()) || redirected_to_https().contains(target.url);
}

// What the probes of one round hand their clients' TLS contexts. With a
// target that needs them, the store is taken once before any clock starts,
// and every target gets it, an http one too, whose time after a redirect to
// https is then measured on the same basis as an https target's. Without
// one, nothing is read or looked at: each probe gets only where the store is,
// for a redirect to https to read it (the one probe whose time is not on that
// basis). None when libcurl's TLS library is not the OpenSSL linked here.
std::optional<Certificates> round_certificates(CertificateStore* store, const std::vector<LatencyTarget>& targets) {
  if (store == nullptr) return std::nullopt;
  const auto openssl = platform::curl_openssl();
  const auto curl = platform::curl_library();
  if (!openssl || !curl) return std::nullopt;
  const bool ahead =
      std::ranges::any_of(targets, [&](const LatencyTarget& target) { return needs_certificates(**curl, target); });
  if (!ahead) return Certificates{*openssl, nullptr, store};
  std::shared_ptr<X509_STORE> current = store->current();
  if (!current) return std::nullopt;
  return Certificates{*openssl, std::move(current), store};
}

// A result goes into the export, the Gemini prompt and the metrics, so its
// URL carries none of the user name, password and login options the client
// takes from it (and sends): such a URL is shown as the client reads it, with
// "***" for all three, whatever form it was typed in ("http:/user:pw@host/"
// shows as "http://***@host/"). Any other URL is shown as stored. A URL the
// client refuses keeps the textual mask of its "scheme://" user part.
std::string shown_url(const CurlLibrary& curl, const std::string& url, CURLU* parsed) {
  if (parsed == nullptr) return models::mask_url_user(url);
  constexpr CURLUPart kLoginParts[] = {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS};
  if (std::ranges::none_of(kLoginParts, [&](CURLUPart part) { return has_part(curl, parsed, part); })) return url;
  const ParsedUrl masked(curl.url_dup(parsed), UrlDeleter{&curl});
  char* text = nullptr;
  const bool written = masked && curl.url_set(masked.get(), CURLUPART_USER, kUserMask, 0) == CURLUE_OK &&
                       curl.url_set(masked.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
                       curl.url_set(masked.get(), CURLUPART_OPTIONS, nullptr, 0) == CURLUE_OK &&
                       curl.url_get(masked.get(), CURLUPART_URL, &text, 0) == CURLUE_OK;
  std::string shown = written ? text : kUserMask;
  curl.free(text);
  return shown;
}

// Through the table, libcurl's compile-time option type checks do not apply:
// every value below has the type its option documents (long, text, pointer).
void configure(const CurlLibrary& curl, CURL* handle, const std::string& url, curl_slist* headers, Transfer& transfer,
               char* error_buffer) {
  const auto set = curl.easy_setopt;
  set(handle, CURLOPT_URL, url.c_str());
  set(handle, CURLOPT_NOSIGNAL, 1L);
  set(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  set(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  set(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  set(handle, CURLOPT_TIMEOUT, kOverallTimeoutSeconds);
  set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  set(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
  set(handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  set(handle, CURLOPT_USERAGENT, kUserAgent);
  set(handle, CURLOPT_HTTPHEADER, headers);
  set(handle, CURLOPT_BUFFERSIZE, kBodyReadBytes);
  set(handle, CURLOPT_WRITEFUNCTION, on_body);
  set(handle, CURLOPT_WRITEDATA, &transfer);
  set(handle, CURLOPT_NOPROGRESS, 0L);
  set(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(handle, CURLOPT_XFERINFODATA, &transfer);
  set(handle, CURLOPT_ERRORBUFFER, error_buffer);
  // Every probe makes a full handshake: no session is kept to resume.
  set(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
}

// The handle reads no certificates of its own; its TLS context is given the
// store instead.
void use_certificates(const CurlLibrary& curl, CURL* handle, Certificates& certificates) {
  const auto set = curl.easy_setopt;
  set(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(handle, CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
  set(handle, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&certificates));
}

std::string unreadable_certificates(const CertificateSource& source) {
  if (!source.bundle_file.empty()) return fmt::format("error setting certificate file: {}", source.bundle_file);
  return fmt::format("error setting certificate path: {}", source.folder);
}

// `shown_url` is already masked; the client's own error text is masked as
// running text.
LatencyResult failed(std::string shown_url, std::string label, std::string_view error) {
  return LatencyResult{std::move(shown_url), std::move(label), false, std::nullopt,
                       models::mask_url_users(text::decode_lossy(error))};
}

void log_outcome(const std::vector<LatencyResult>& results) {
  const auto failures = static_cast<std::uint64_t>(std::ranges::count(results, false, &LatencyResult::ok));
  const auto total = static_cast<std::uint64_t>(results.size());
  if (failures > 0) {
    LOG_WARN(kLogTarget, "latency probes had failures", {"failed", failures}, {"total", total});
    return;
  }
  LOG_DEBUG(kLogTarget, "latency probes complete", {"total", total});
}

}  // namespace

std::uint32_t elapsed_ms(nanoseconds elapsed) {
  if (elapsed <= nanoseconds::zero()) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto sub_second = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - seconds);
  // A nanosecond count spans under 10^10 seconds, so this cannot overflow.
  const auto total =
      static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(sub_second.count());
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

namespace {

LatencyResult probe(const LatencyTarget& target, std::optional<Certificates> certificates, std::stop_token stop = {}) {
  std::string label = target.display_label();
  // Loaded before the clock starts, as the certificates were: the first probe
  // of a process must not count the library's loading, nor the reading of the
  // certificates, as the target's round trip.
  const auto loaded = platform::curl_library();
  if (!loaded) return failed(models::mask_url_user(target.url), std::move(label), loaded.error().chain());
  const CurlLibrary& curl = **loaded;
  const ParsedUrl url = parse_url(curl, target.url);
  std::string shown = shown_url(curl, target.url, url.get());
  const time::SteadyClock clock;
  const nanoseconds start = clock.now();
  // Everything the handle points at is declared before it, so it outlives
  // the handle's cleanup.
  Transfer transfer{clock, std::nullopt, std::move(stop)};
  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl.slist_append(nullptr, kAcceptHeader),
                                                               HeaderListDeleter{&curl});
  const std::unique_ptr<CURL, EasyDeleter> handle(curl.easy_init(), EasyDeleter{&curl});
  if (!handle) return failed(std::move(shown), std::move(label), "could not create the HTTP client");
  configure(curl, handle.get(), target.url, headers.get(), transfer, error_buffer);
  // A parsed URL takes the place of the text set above; a refused one is
  // left to the client, which refuses it again in its own words.
  if (url) curl.easy_setopt(handle.get(), CURLOPT_CURLU, url.get());
  if (certificates) use_certificates(curl, handle.get(), *certificates);

  const CURLcode code = curl.easy_perform(handle.get());
  const nanoseconds finished = clock.now();
  if (certificates && certificates->reached_https && !is_https(curl, url.get())) {
    redirected_to_https().add(target.url);
  }
  if (certificates && certificates->reached_https && !certificates->store) {
    // The source gave no store when asked: the words libcurl uses when it
    // cannot read them itself.
    return failed(std::move(shown), std::move(label), unreadable_certificates(certificates->source->source()));
  }
  const bool stopped_at_body = code == CURLE_WRITE_ERROR && transfer.first_body_at;
  if (code != CURLE_OK && !stopped_at_body) {
    return failed(std::move(shown), std::move(label),
                  error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(code));
  }
  long status = 0;
  curl.easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    std::string error = fmt::format("{}: status code {}", shown, status);
    return failed(std::move(shown), std::move(label), error);
  }
  const std::uint32_t rtt = elapsed_ms(transfer.first_body_at.value_or(finished) - start);
  return LatencyResult{std::move(shown), std::move(label), true, rtt, std::nullopt};
}

std::vector<LatencyTarget> probed_targets(const std::vector<LatencyTarget>& targets) {
  std::vector<LatencyTarget> selected;
  for (const LatencyTarget& target : targets) {
    if (selected.size() == kMaxTargets) break;
    if (!text::is_blank(target.url)) selected.push_back(target);
  }
  return selected;
}

}  // namespace

LatencyResult probe_one(const LatencyTarget& target) {
  return probe(target, round_certificates(process_certificate_store(), {target}));
}

LatencyResult probe_one(const LatencyTarget& target, CertificateStore& certificates) {
  return probe(target, round_certificates(&certificates, {target}));
}

void prepare_certificates(const std::vector<LatencyTarget>& targets) {
  const std::vector<LatencyTarget> selected = probed_targets(targets);
  if (selected.empty()) return;
  (void)round_certificates(process_certificate_store(), selected);
}

Result<std::vector<LatencyResult>> probe_targets(const std::vector<LatencyTarget>& targets, std::stop_token stop) {
  const std::vector<LatencyTarget> selected = probed_targets(targets);
  if (selected.empty()) return std::vector<LatencyResult>();

  const std::optional<Certificates> certificates = round_certificates(process_certificate_store(), selected);
  // Each worker writes only its own slot; the joins below publish them.
  std::vector<std::optional<LatencyResult>> slots(selected.size());
  std::vector<std::jthread> workers;
  workers.reserve(selected.size());
  bool spawn_failed = false;
  for (std::size_t index = 0; index < selected.size(); ++index) {
    try {
      workers.emplace_back([&slots, &selected, &certificates, &stop, index, ticket = own_threads::count_one()] {
        slots[index] = probe(selected[index], certificates, stop);
      });
    } catch (const std::system_error&) {
      spawn_failed = true;
      break;
    }
  }
  workers.clear();  // joins every started probe
  if (spawn_failed) return fail(std::string(kSpawnFailed));

  std::vector<LatencyResult> results;
  for (auto& slot : slots) {
    if (slot) results.push_back(std::move(*slot));
  }
  // Probes that were stopped did not fail: there is nothing to warn about.
  if (!stop.stop_requested()) log_outcome(results);
  return results;
}

}  // namespace quorvex_lib::collectors::latency
