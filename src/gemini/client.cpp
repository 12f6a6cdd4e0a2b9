/*
 * Talks to Gemini over libcurl: it sends one prompt and reads the reply with its token usage, or
 * pages through the list of models. A prompt runs from the key check through length cutting, the
 * JSON body and HttpClient to a reader that judges the status and picks the text out of the JSON;
 * the model list takes the same client and a page reader of its own. Failures travel as error
 * values, and the text of the transfer and of the service passes through KeyMasker before it is
 * returned. HttpClient and KeyMasker borrow the connection and the key, so both must outlive them.
 * The base URL comes from connection(), which lets an environment variable point it at a loopback
 * host.
 */
#include "gemini/client.hpp"

#include "core/text.hpp"
#include "logbook/log.hpp"
#include "platform/curl_library.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>

namespace quorvex_lib::gemini {
namespace {

using platform::CurlLibrary;

constexpr std::string_view kLogTarget = "quorvex_lib::gemini";

// Carries no trailing slash because the paths appended to it begin with one. HttpClient::configure
// also compares the connection's base URL with this text to decide whether proxies apply.
constexpr std::string_view kPublicBaseUrl = "https://generativelanguage.googleapis.com";
constexpr const char* kBaseUrlOverrideVar = "QUORVEX_GEMINI_BASE_URL";
constexpr std::string_view kOverrideRefused = "Gemini base URL override must name a loopback host";

constexpr std::string_view kEmptyKey = "Gemini API key is empty";
constexpr std::string_view kInvalidKey = "Gemini API key contains invalid characters";
constexpr std::string_view kNoText = "Gemini returned no text";
// Used through fmt::runtime, so the compiler does not check it against its arguments: a second
// placeholder would throw only when a request fails. The same holds for the models text below.
constexpr std::string_view kRequestFailed = "Gemini request failed: {}";
constexpr std::string_view kModelsRequestFailed = "Gemini models request failed: {}";
constexpr std::string_view kParseReply = "parse Gemini JSON";
constexpr std::string_view kParseModels = "parse Gemini models JSON";
constexpr std::string_view kResponseTooLarge = "response larger than 16 MiB";
constexpr std::string_view kRateLimited = "Gemini rate limit hit \xE2\x80\x94 try again shortly.";

// Handed to libcurl through data() as a C string, which works because the view covers a whole
// literal and so ends in a NUL.
constexpr std::string_view kUserAgent = "Quorvex/0.1";
// 16 * 1,048,576 = 16,777,216 bytes; kResponseTooLarge states the figure in words, so the two
// change together.
constexpr std::size_t kMaxResponseBytes = std::size_t{16} << 20;

// This limit must stay well below the combined budget: fit_prompt_texts subtracts the system
// text's size from that budget in unsigned arithmetic, which would wrap if the system text were
// larger.
constexpr std::size_t kMaxSystemBytes = 22000;
constexpr std::size_t kCombinedBudgetBytes = 110000;
constexpr std::string_view kCutMarker = "\n\xE2\x80\xA6[truncated]";
constexpr int kMaxOutputTokens = 3072;
constexpr double kTemperature = 0.3;

// Already holds a query, so list_models joins the page token with "&" and not "?".
constexpr std::string_view kModelsPath = "/v1beta/models?pageSize=200";
// Counts requests, not models: at 200 entries asked for per page, the list ends after at most 100
// round trips.
constexpr std::size_t kMaxModelPages = 100;

constexpr std::string_view kKeyTestSystem = "You are a connectivity check. Reply with exactly: OK";
constexpr std::string_view kKeyTestUser = "Ping";

struct PriceRow {
  std::string_view prefix;
  ModelPrice price;
};

// First matching row wins, so longer ids sharing a prefix come first.
constexpr std::array kPriceTable{
    PriceRow{"gemini-3.5-flash", {1.5, 9.0}},      PriceRow{"gemini-3.1-flash-lite", {0.25, 1.5}},
    PriceRow{"gemini-3.1-pro", {2.0, 12.0}},       PriceRow{"gemini-3-flash", {0.5, 3.0}},
    PriceRow{"gemini-2.5-flash-lite", {0.1, 0.4}}, PriceRow{"gemini-2.5-flash", {0.3, 2.5}},
    PriceRow{"gemini-2.5-pro", {1.25, 10.0}},
};

// Strips the prefix as often as it is repeated, so "models/models/x" gives "x". The result is a
// view into the argument and lives no longer than the text behind it.
std::string_view strip_model_prefixes(std::string_view name) {
  constexpr std::string_view kPrefix = "models/";
  while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return name;
}

// Keeps the unreserved bytes, so real ids and base64url tokens go out as they
// are, while "/", "?", "#" or blanks cannot change the path or query.
std::string percent_encode(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE2 is negative; the cast keeps the shift below within
    // 0 to 15, inside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
      continue;
    }
    // The high half comes first: "/" is 0x2F, so it goes out as "%2F".
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// A key goes into a header line; control bytes could split it.
Result<std::string> checked_key(std::string_view api_key) {
  // Trimming comes before the control byte check, so what trim takes off the ends does not get the
  // key refused. The trimmed form is also what is sent and masked.
  const std::string_view key = text::trim(api_key);
  if (key.empty()) return fail(std::string(kEmptyKey));
  const bool has_control = std::ranges::any_of(key, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (has_control) return fail(std::string(kInvalidKey));
  return std::string(key);
}

// The marker comes on top of max_bytes: its 15 bytes (a newline, a three-byte ellipsis and 11
// ASCII characters) can make the result that much longer than the limit.
std::string cut_with_marker(std::string_view text, std::size_t max_bytes) {
  std::string out(text::cut_bytes(text, max_bytes));
  out += kCutMarker;
  return out;
}

struct PromptTexts {
  std::string system;
  std::string user;
};

// The system text is cut first and the user text gets what is left. A system text of 2,000 bytes
// leaves 108,000 for the user; one that fills its 22,000 bytes and gains the marker leaves 87,985.
// A cut user text then adds its own marker beyond the budget.
PromptTexts fit_prompt_texts(std::string_view system, std::string_view user) {
  PromptTexts texts;
  texts.system = system.size() > kMaxSystemBytes ? cut_with_marker(system, kMaxSystemBytes) : std::string(system);
  const std::size_t user_budget = kCombinedBudgetBytes - texts.system.size();
  texts.user = user.size() > user_budget ? cut_with_marker(user, user_budget) : std::string(user);
  return texts;
}

// The user text becomes the single entry of "contents", while the system text travels apart in
// "systemInstruction". Lengths are not checked here, so the texts must come from fit_prompt_texts.
std::string request_body(const PromptTexts& texts) {
  // nlohmann::json keeps object keys sorted, as the service's examples are.
  nlohmann::json user_part = nlohmann::json::object();
  user_part["text"] = texts.user;
  nlohmann::json content = nlohmann::json::object();
  content["parts"] = nlohmann::json::array({user_part});
  content["role"] = "user";

  nlohmann::json system_part = nlohmann::json::object();
  system_part["text"] = texts.system;
  nlohmann::json system_instruction = nlohmann::json::object();
  system_instruction["parts"] = nlohmann::json::array({system_part});

  nlohmann::json generation = nlohmann::json::object();
  generation["maxOutputTokens"] = kMaxOutputTokens;
  generation["temperature"] = kTemperature;

  nlohmann::json body = nlohmann::json::object();
  body["contents"] = nlohmann::json::array({content});
  body["generationConfig"] = generation;
  body["systemInstruction"] = system_instruction;
  return json::dump(body);
}

// ---------------------------------------------------------------------------
// HTTP over libcurl

struct CurlDeleter {
  // Lets one deleter type free three kinds of libcurl object through the loaded function table. It
  // borrows that table, which must outlive each handle made with it.
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
  void operator()(CURLU* url) const { curl->url_cleanup(url); }
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// too_large tells the deliberate stop in collect_body from a real write failure, as libcurl
// reports the same kind of error code for both.
struct ResponseSink {
  std::string body;
  bool too_large = false;
};

// libcurl calls this once per received piece, so the limit is tested against the sum so far,
// before appending. A body of exactly 16,777,216 bytes still passes; one byte more stops the
// transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ResponseSink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxResponseBytes) {
    sink->too_large = true;
    return 0;  // any short count makes curl abort the transfer
  }
  sink->body.append(data, bytes);
  return bytes;
}

// One HTTP client; the model list reuses it (and its connection) for all pages.
class HttpClient {
 public:
  // A constructor has no way to return an error, so a handle that easy_init could not create stays
  // null until send reports it. The connection is kept by reference, while curl_slist_append
  // copies each line, so key_header may end with this body.
  HttpClient(const CurlLibrary& curl, const Connection& connection, const std::string& api_key)
      : curl_(curl),
        connection_(connection),
        handle_(nullptr, CurlDeleter{&curl}),
        headers_(nullptr, CurlDeleter{&curl}) {
    handle_.reset(curl_.easy_init());
    const std::string key_header = "x-goog-api-key: " + api_key;
    append_header(key_header.c_str());
    append_header("Content-Type: application/json");
    // No 100-continue round trip before a large prompt body.
    append_header("Expect:");
  }

  // The transfer's own error text when the request did not complete.
  std::expected<HttpAnswer, std::string> send(const std::string& url, const std::string* post_body) {
    if (!handle_ || !headers_) return std::unexpected<std::string>("could not create HTTP client");
    CURL* handle = handle_.get();
    // Clears the options of the previous request, including its pointers to a sink and an error
    // buffer that are gone by now, but keeps open connections for the next page. It also drops the
    // headers and timeouts, so configure must follow it each time.
    curl_.easy_reset(handle);
    ResponseSink sink;
    std::array<char, CURL_ERROR_SIZE> error_text{};
    configure(handle, url, sink, error_text.data());
    if (post_body) {
      curl_.easy_setopt(handle, CURLOPT_POST, 1L);
      curl_.easy_setopt(handle, CURLOPT_POSTFIELDS, post_body->c_str());
      // libcurl does not copy POSTFIELDS, so post_body must stay alive and unchanged until
      // easy_perform returns. The explicit size spares it a strlen and carries bodies beyond 2
      // GiB.
      curl_.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    } else {
      curl_.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl_.easy_perform(handle);
    // Tested before the code: the abort in collect_body also ends in a failed code, whose generic
    // write error would hide the real cause.
    if (sink.too_large) return std::unexpected<std::string>(std::string(kResponseTooLarge));
    if (code != CURLE_OK) {
      // The transfer's text may quote what the other end sent.
      const std::string detail = error_text[0] != '\0' ? error_text.data() : curl_.easy_strerror(code);
      return std::unexpected<std::string>(text::decode_lossy(detail));
    }
    HttpAnswer answer;
    // A completed exchange counts as success here whatever its status; a 404 or 500 comes back as
    // an answer, and the read functions turn it into an error.
    curl_.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(sink.body);
    return answer;
  }

 private:
  void append_header(const char* line) {
    curl_slist* grown = curl_.slist_append(headers_.get(), line);
    if (!grown) {
      headers_.reset();
      return;
    }
    // libcurl returns the head of the grown list, which is the old head once the list has an
    // entry. Without the release, reset would free the very list it is about to hold.
    static_cast<void>(headers_.release());
    headers_.reset(grown);
  }

  // Through the table, libcurl's compile-time option type checks do not
  // apply: every value has the type its option documents.
  void configure(CURL* handle, const std::string& url, ResponseSink& sink, char* error_text) const {
    const auto set = curl_.easy_setopt;
    // connection_for_override accepts plain http for loopback hosts alone. The protocol option
    // below then holds the transfer to the one scheme the base URL names.
    const bool loopback_http = connection_.base_url.starts_with("http://");
    set(handle, CURLOPT_URL, url.c_str());
    set(handle, CURLOPT_NOSIGNAL, 1L);
    // A followed redirect would carry the key header to whatever host it names.
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_PROTOCOLS_STR, loopback_http ? "http" : "https");
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // By default libcurl takes proxies from the environment. For an override, "*" turns them off
    // for all hosts, so a loopback request is not handed to a proxy; the public service still goes
    // through one if it is set.
    if (connection_.base_url != kPublicBaseUrl) set(handle, CURLOPT_NOPROXY, "*");
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connection_.connect_timeout.count()));
    set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(connection_.total_timeout.count()));
    set(handle, CURLOPT_USERAGENT, kUserAgent.data());
    set(handle, CURLOPT_HTTPHEADER, headers_.get());
    set(handle, CURLOPT_WRITEFUNCTION, &collect_body);
    set(handle, CURLOPT_WRITEDATA, &sink);
    set(handle, CURLOPT_ERRORBUFFER, error_text);
  }

  const CurlLibrary& curl_;
  const Connection& connection_;
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<curl_slist, CurlDeleter> headers_;
};

// ---------------------------------------------------------------------------
// Reading answers

// The keys a service may quote back in any text of its: the one sent and
// those the connection names.
class KeyMasker {
 public:
  KeyMasker(std::string_view sent, const Connection& connection) {
    keys_.push_back(sent);
    for (const std::string& key : connection.masked_keys) keys_.push_back(key);
  }

  std::string operator()(std::string_view text) const { return mask_keys(text, keys_); }

  // Messages run from the outermost context to the root cause, so the copy starts at the last one
  // and adds the others going backwards, which keeps the order. The error must hold at least one
  // message, since back() needs one.
  Error operator()(const Error& error) const {
    const std::vector<std::string>& messages = error.messages();
    Error masked((*this)(messages.back()));
    for (auto outer = std::next(messages.rbegin()); outer != messages.rend(); ++outer) masked.context((*this)(*outer));
    return masked;
  }

 private:
  // Views into the sent key and the connection's masked_keys, so both must outlive the masker.
  // Trimming and sorting are left to mask_keys, which works on its own copy of this list.
  std::vector<std::string_view> keys_;
};

// A parsed answer is only ever moved, never copied: nlohmann copies a value
// recursively, and a service's body may nest deeper than any stack (its parse
// and its destruction do not recurse).
nlohmann::json json_or_empty_object(const std::string& body) {
  // With exceptions off, a malformed body yields a discarded value. An error answer that holds
  // HTML, say, then becomes an empty object, and map_api_error can still report the status.
  nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

// The parser's message quotes the bytes it stopped at, which need not be
// UTF-8: they are replaced, as everywhere outside text enters.
Result<nlohmann::json> parse_json(const std::string& body, std::string_view context) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return fail(Error(text::decode_lossy(error.what())).context(std::string(context)));
  }
}

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// without type checks. A key whose value is JSON null is still found. The pointer borrows from
// value.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// A missing key and a value that is not a string both come back as "", which callers treat as
// absent.
std::string text_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

// Reads the first candidate alone and joins its text parts with newlines, passing over parts
// without a string "text": "a", an image part and "b" give "a\nb". A missing structure and a blank
// result end in the same error.
Result<std::string> reply_text(const nlohmann::json& body) {
  const nlohmann::json* candidates = member(body, "candidates");
  const nlohmann::json* parts = nullptr;
  if (candidates && candidates->is_array() && !candidates->empty()) {
    const nlohmann::json* content = member(candidates->front(), "content");
    if (content) parts = member(*content, "parts");
  }
  if (!parts || !parts->is_array()) return fail(std::string(kNoText));
  std::string collected;
  for (const auto& part : *parts) {
    const nlohmann::json* text = member(part, "text");
    if (!text || !text->is_string()) continue;
    if (!collected.empty()) collected += '\n';
    collected += text->get_ref<const std::string&>();
  }
  std::string trimmed(text::trim(collected));
  if (trimmed.empty()) return fail(std::string(kNoText));
  return trimmed;
}

// Counts beyond 32 bits saturate; anything but a non-negative integer is absent.
std::optional<std::uint32_t> token_count(const nlohmann::json& usage, std::string_view key) {
  const nlohmann::json* value = member(usage, key);
  if (!value) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(std::min(value->get<std::uint64_t>(), kMax));
  // The parser stores non-negative integers as unsigned, so what arrives here from a parsed body
  // is negative and falls through to absent. A fraction such as 12.0 is no integer and is absent
  // too.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(std::min(static_cast<std::uint64_t>(value->get<std::int64_t>()), kMax));
  }
  return std::nullopt;
}

// Missing counts become 0 and do not fail the reply. For a model without a price row, the rates
// and the estimate are left unset.
GeminiUsage read_usage(const nlohmann::json& body, const std::string& model) {
  GeminiUsage usage;
  usage.model = model;
  const nlohmann::json* metadata = member(body, "usageMetadata");
  const nlohmann::json empty = nlohmann::json::object();
  // Both arms are const lvalues of the same type, so the reference binds directly and no JSON
  // value is copied.
  const nlohmann::json& counts = metadata ? *metadata : empty;
  usage.prompt_tokens = token_count(counts, "promptTokenCount").value_or(0);
  usage.output_tokens = token_count(counts, "candidatesTokenCount").value_or(0);
  // Added in 64 bits, as two counts near 4,294,967,295 would wrap in 32. The sum serves only when
  // the service gives no total of its own, which may differ from it.
  const std::uint64_t sum = std::uint64_t{usage.prompt_tokens} + usage.output_tokens;
  usage.total_tokens = token_count(counts, "totalTokenCount")
                           .value_or(static_cast<std::uint32_t>(
                               std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max())));
  if (const auto price = price_for_model(model)) {
    usage.input_rate_per_m = price->input_per_m;
    usage.output_rate_per_m = price->output_per_m;
    // Rates are per million tokens. With rates of 0.3 and 2.5, a prompt of 1,000,000 tokens and an
    // output of 200,000 cost 0.3 + 0.5 = 0.8. The floating-point divisor keeps small counts from
    // rounding to 0.
    usage.estimated_cost_usd = usage.prompt_tokens / 1'000'000.0 * price->input_per_m +
                               usage.output_tokens / 1'000'000.0 * price->output_per_m;
  }
  return usage;
}

// Masks the reply text itself but returns errors as they are; generate masks those.
Result<GeminiReply> read_generate_answer(const HttpAnswer& answer, const std::string& model, const KeyMasker& mask) {
  if (answer.status >= 400) {
    LOG_WARN(kLogTarget, "Gemini request failed", {"code", answer.status});
    return fail(map_api_error(static_cast<std::uint16_t>(answer.status), json_or_empty_object(answer.body)));
  }
  const nlohmann::json body = TRY(parse_json(answer.body, kParseReply));
  // Reached by statuses below 400 outside 2xx, such as a redirect, which is not followed. Their
  // body has already been parsed strictly, so one that is not JSON has failed with the parse error
  // instead of this one.
  if (answer.status < 200 || answer.status > 299) {
    LOG_WARN(kLogTarget, "Gemini request returned error status", {"status", answer.status});
    return fail(map_api_error(static_cast<std::uint16_t>(answer.status), body));
  }
  GeminiReply reply;
  reply.text = mask(TRY(reply_text(body)));
  reply.usage = read_usage(body, model);
  LOG_INFO(kLogTarget, "Gemini response ok", {"status", answer.status}, {"reply_chars", reply.text.size()},
           {"prompt_tokens", reply.usage.prompt_tokens}, {"output_tokens", reply.usage.output_tokens});
  return reply;
}

// Appends the models that list "generateContent" among their methods. Entries with missing or
// oddly typed fields are skipped, so one bad entry does not cost the whole page.
void collect_models(const nlohmann::json& page, const KeyMasker& mask, std::vector<GeminiModelInfo>& out) {
  const nlohmann::json* models = member(page, "models");
  if (!models || !models->is_array()) return;
  for (const auto& entry : *models) {
    const nlohmann::json* methods = member(entry, "supportedGenerationMethods");
    if (!methods || !methods->is_array()) continue;
    if (std::ranges::find(*methods, nlohmann::json("generateContent")) == methods->end()) continue;
    GeminiModelInfo info;
    // The stripped name is a view into a temporary string, which lives until the end of this
    // statement; mask returns its own string before then.
    info.id = mask(strip_model_prefixes(text_member(entry, "name")));
    if (info.id.empty()) continue;
    info.display_name = mask(text_member(entry, "displayName"));
    info.description = mask(text_member(entry, "description"));
    out.push_back(std::move(info));
  }
}

// Hands back the whole page, since list_models needs both the models and the token for the next
// one. Its errors are not yet masked.
Result<nlohmann::json> read_models_page(const HttpAnswer& answer) {
  if (answer.status >= 400) {
    return fail(map_api_error(static_cast<std::uint16_t>(answer.status), json_or_empty_object(answer.body)));
  }
  nlohmann::json page = TRY(parse_json(answer.body, kParseModels));
  if (answer.status < 200 || answer.status > 299) {
    return fail(map_api_error(static_cast<std::uint16_t>(answer.status), page));
  }
  return page;
}

// ---------------------------------------------------------------------------
// The override check

bool is_loopback_host(std::string_view host) {
  // Names are not resolved: apart from "localhost", only literal addresses can pass, so the
  // outcome does not depend on DNS.
  if (text::equals_ignore_ascii_case(host, "localhost")) return true;
  const std::string name(host);
  unsigned char v4[4];
  // The whole 127 block is loopback, so the first octet decides and the other three may be
  // anything.
  if (inet_pton(AF_INET, name.c_str(), v4) == 1) return v4[0] == 127;
  // libcurl gives an IPv6 host in its square brackets, while inet_pton wants it bare. The size
  // test keeps a lone "[" from reaching the subtraction below.
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  const std::string inner(host.substr(1, host.size() - 2));
  unsigned char v6[16];
  if (inet_pton(AF_INET6, inner.c_str(), v6) != 1) return false;
  static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(std::begin(v6), std::end(v6), std::begin(kLoopback6));
}

// Absent also covers a part the URL does not have. libcurl allocates the text, so it is copied and
// then given back through libcurl's own free.
std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl.url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl.free(value);
  return text;
}

}  // namespace

// The rate and cost keys are written for every usage, also when the model has no known price.
json::Json to_json(const GeminiUsage& usage) {
  json::Json out = json::Json::object();
  out["prompt_tokens"] = usage.prompt_tokens;
  out["output_tokens"] = usage.output_tokens;
  out["total_tokens"] = usage.total_tokens;
  out["input_rate_per_m"] = json::optional_f64(usage.input_rate_per_m);
  out["output_rate_per_m"] = json::optional_f64(usage.output_rate_per_m);
  out["estimated_cost_usd"] = json::optional_f64(usage.estimated_cost_usd);
  out["model"] = usage.model;
  return out;
}

json::Json to_json(const GeminiReply& reply) {
  json::Json out = json::Json::object();
  out["text"] = reply.text;
  out["usage"] = to_json(reply.usage);
  return out;
}

json::Json to_json(const GeminiModelInfo& model) {
  json::Json out = json::Json::object();
  out["id"] = model.id;
  out["display_name"] = model.display_name;
  out["description"] = model.description;
  return out;
}

// Matches by prefix, so a dated or numbered variant takes the price of its family:
// "models/gemini-2.5-pro-001" gets the "gemini-2.5-pro" row. Case counts.
std::optional<ModelPrice> price_for_model(std::string_view model) {
  const std::string_view id = strip_model_prefixes(text::trim(model));
  for (const auto& row : kPriceTable) {
    if (id.starts_with(row.prefix)) return row.price;
  }
  return std::nullopt;
}

// The check reads the URL with libcurl's own parser, so the host tested here is the one libcurl
// sees when it connects. A refusal gives the same message whatever the reason.
Result<Connection> connection_for_override(std::string_view base_url) {
  const auto refused = [] { return fail(std::string(kOverrideRefused)); };
  const CurlLibrary& curl = *TRY(platform::curl_library());
  const auto part = [&curl](CURLU* url, CURLUPart which) { return url_part(curl, url, which); };
  std::unique_ptr<CURLU, CurlDeleter> url(curl.url(), CurlDeleter{&curl});
  const std::string text(text::trim(base_url));
  if (!url || curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return refused();
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return refused();
  if (!host || !is_loopback_host(*host)) return refused();
  // Only scheme, host and port: anything else would change the paths appended.
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_QUERY) ||
      part(url.get(), CURLUPART_FRAGMENT)) {
    return refused();
  }
  const auto path = part(url.get(), CURLUPART_PATH);
  if (path && !path->empty() && *path != "/") return refused();
  Connection connection;
  // Rebuilt from the checked parts instead of taken from the input, which drops a lone "/" path
  // that would double the slash of the appended paths. The port is added only when the input names
  // one.
  connection.base_url = *scheme + "://" + *host;
  if (const auto port = part(url.get(), CURLUPART_PORT)) connection.base_url += ":" + *port;
  return connection;
}

// A blank variable counts as unset. One that is set but refused is an error and does not fall back
// to the public service.
Result<Connection> connection() {
  const char* override_url = std::getenv(kBaseUrlOverrideVar);
  if (override_url && !text::is_blank(override_url)) return connection_for_override(override_url);
  Connection connection;
  connection.base_url = std::string(kPublicBaseUrl);
  return connection;
}

std::string mask_keys(std::string_view text, std::vector<std::string_view> keys) {
  for (std::string_view& key : keys) key = text::trim(key);
  // An empty key would be found at every position and never move `from` forward, so the loop below
  // would not end.
  std::erase_if(keys, [](std::string_view key) { return key.empty(); });
  // Longest first, so that where one key begins another the whole longer key is masked. With keys
  // "abc" and "abcdef", the text "x abcdef abc" becomes two masks after "x ", and no "def" is left
  // behind.
  std::ranges::stable_sort(keys, std::ranges::greater{}, &std::string_view::size);
  // One pass over the text, so that no key is looked for inside a mask put
  // in, each key's next occurrence looked for again only once passed: a
  // body that repeats one key must not make the others be looked for anew
  // every time.
  std::vector<std::size_t> next(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) next[i] = text.find(keys[i]);
  std::string masked;
  std::size_t from = 0;
  while (true) {
    // The first occurrence; at a tie the longer key, which comes first.
    const auto first = std::ranges::min_element(next);
    // With no keys the list is empty and min_element returns end, so that is tested before the
    // dereference. npos is the largest value, so it is the minimum only once no key occurs any
    // more.
    if (first == next.end() || *first == std::string_view::npos) break;
    const std::size_t found = *first;
    masked.append(text.substr(from, found - from));
    masked += kKeyMask;
    from = found + keys[static_cast<std::size_t>(first - next.begin())].size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Positions at or after `from` are still right and stay. An npos is never below `from`, so a
      // key that has run out is not looked for again.
      if (next[i] < from) next[i] = text.find(keys[i], from);
    }
  }
  masked.append(text.substr(from));
  return masked;
}

// The service's message is quoted as it came, so callers must mask the result. Without one the
// text reads "request failed"; for 429 it is dropped in favour of a fixed sentence.
Error map_api_error(std::uint16_t status, const nlohmann::json& body) {
  const nlohmann::json* error = member(body, "error");
  const nlohmann::json* message = error ? member(*error, "message") : nullptr;
  const std::string text = message && message->is_string() ? message->get<std::string>() : "request failed";
  switch (status) {
    case 400: return Error(fmt::format("Gemini rejected the request (400): {}", text));
    case 401:
    case 403: return Error(fmt::format("Gemini API key invalid or blocked ({}): {}", status, text));
    case 429: return Error(std::string(kRateLimited));
    default: return Error(fmt::format("Gemini error ({}): {}", status, text));
  }
}

// The key is checked before anything is built or sent, and a blank model falls back to
// kDefaultModel. Transport failures and error answers take separate ways out, and both pass
// through the mask.
Result<GeminiReply> generate(const Connection& connection, std::string_view api_key, std::string_view model,
                             std::string_view system, std::string_view user) {
  const std::string key = TRY(checked_key(api_key));
  const std::string_view trimmed_model = text::trim(model);
  const std::string model_name(trimmed_model.empty() ? kDefaultModel : trimmed_model);
  const PromptTexts texts = fit_prompt_texts(system, user);
  const std::string body = request_body(texts);
  // The method suffix is added after encoding, which would turn its ":" into "%3A".
  const std::string url = connection.base_url + "/v1beta/models/" + percent_encode(model_name) + ":generateContent";

  // Logs sizes, not the texts. The sizes are bytes after cutting, so a three-byte character counts
  // as three.
  LOG_INFO(kLogTarget, "Gemini request", {"model", model_name}, {"system_chars", texts.system.size()},
           {"user_chars", texts.user.size()});
  const auto curl = platform::curl_library();
  if (!curl) return fail(fmt::format(fmt::runtime(kRequestFailed), curl.error().chain()));
  HttpClient client(**curl, connection, key);
  const KeyMasker mask(key, connection);
  const auto answer = client.send(url, &body);
  if (!answer) {
    const std::string error = mask(answer.error());
    LOG_WARN(kLogTarget, "Gemini request transport error", {"error", error});
    return fail(fmt::format(fmt::runtime(kRequestFailed), error));
  }
  auto reply = read_generate_answer(*answer, model_name, mask);
  if (!reply) return fail(mask(reply.error()));
  return reply;
}

Result<GeminiReply> generate(std::string_view api_key, std::string_view model, std::string_view system,
                             std::string_view user) {
  const Connection target = TRY(connection());
  return generate(target, api_key, model, system, user);
}

// Runs a full generate and drops the reply: any text that is not blank passes, not just "OK",
// while an answer without text fails the test.
Result<void> test_key(const Connection& connection, std::string_view api_key, std::string_view model) {
  TRY(generate(connection, api_key, model, kKeyTestSystem, kKeyTestUser));
  return {};
}

Result<void> test_key(std::string_view api_key, std::string_view model) {
  const Connection target = TRY(connection());
  return test_key(target, api_key, model);
}

// A failure on any page fails the whole call and drops the models collected so far, whereas
// running into the page limit or a repeated token returns them.
Result<std::vector<GeminiModelInfo>> list_models(const Connection& connection, std::string_view api_key) {
  const std::string key = TRY(checked_key(api_key));
  const auto curl = platform::curl_library();
  if (!curl) return fail(fmt::format(fmt::runtime(kModelsRequestFailed), curl.error().chain()));
  HttpClient client(**curl, connection, key);
  const KeyMasker mask(key, connection);
  std::vector<GeminiModelInfo> models;
  std::set<std::string> requested_tokens;
  std::string url = connection.base_url + std::string(kModelsPath);
  // A service that keeps handing out tokens (or repeats one) must not keep us
  // paging forever; what was collected so far is still a useful list.
  for (std::size_t page_number = 0; page_number < kMaxModelPages; ++page_number) {
    const auto answer = client.send(url, nullptr);
    if (!answer) return fail(fmt::format(fmt::runtime(kModelsRequestFailed), mask(answer.error())));
    auto page = read_models_page(*answer);
    if (!page) return fail(mask(page.error()));
    collect_models(*page, mask, models);
    const std::string token = text_member(*page, "nextPageToken");
    // insert reports false for a token already used. If the pages answer with tokens A, B and A,
    // the loop stops after the third request and does not ask for A again.
    if (token.empty() || !requested_tokens.insert(token).second) break;
    url = connection.base_url + std::string(kModelsPath) + "&pageToken=" + percent_encode(token);
  }
  // unique only drops neighbours, so the sort has to come first. Being stable, it keeps equal ids
  // in the order received, and the entry listed first survives.
  std::ranges::stable_sort(models, {}, &GeminiModelInfo::id);
  const auto duplicates = std::ranges::unique(models, {}, &GeminiModelInfo::id);
  models.erase(duplicates.begin(), duplicates.end());
  return models;
}

Result<std::vector<GeminiModelInfo>> list_models(std::string_view api_key) {
  const Connection target = TRY(connection());
  return list_models(target, api_key);
}

}  // namespace quorvex_lib::gemini
