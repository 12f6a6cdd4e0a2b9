// The Gemini REST client: one blocking call per operation, no state kept
// between calls. The API key travels only in the `x-goog-api-key` header; it
// never reaches a URL, a log line or an error text, nor does a key the
// service quotes back in what it says.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::gemini {

inline constexpr std::string_view kDefaultModel = "gemini-3.5-flash";

// What a key looks like wherever it would otherwise be shown: 16 times U+2022.
inline constexpr std::string_view kKeyMask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

struct GeminiUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<double> input_rate_per_m;   // US dollars per million input tokens
  std::optional<double> output_rate_per_m;  // US dollars per million output tokens
  std::optional<double> estimated_cost_usd;
  std::string model;  // as sent

  friend bool operator==(const GeminiUsage&, const GeminiUsage&) = default;
};

struct GeminiReply {
  std::string text;  // trimmed, never empty
  GeminiUsage usage;

  friend bool operator==(const GeminiReply&, const GeminiReply&) = default;
};

struct GeminiModelInfo {
  std::string id;  // without the leading "models/"
  std::string display_name;
  std::string description;

  friend bool operator==(const GeminiModelInfo&, const GeminiModelInfo&) = default;
};

json::Json to_json(const GeminiUsage& usage);
json::Json to_json(const GeminiReply& reply);
json::Json to_json(const GeminiModelInfo& model);

struct ModelPrice {
  double input_per_m = 0;
  double output_per_m = 0;
};

// The price of a model id (surrounding blanks and any "models/" prefixes are
// ignored); absent when no row of the table matches.
std::optional<ModelPrice> price_for_model(std::string_view model);

// Where requests go and how long each may take. Library tests shorten the
// time limits; everything else uses connection().
struct Connection {
  std::string base_url;  // scheme://host[:port], no trailing slash
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds total_timeout{300'000};
  // Keys besides the one a request sends (the stored key while another is
  // tried). A service may quote any key it was ever sent; every text of its
  // that the client passes on has these masked as well as the one sent.
  std::vector<std::string> masked_keys;
};

// The public endpoint, or the test override from QUORVEX_GEMINI_BASE_URL,
// which is honoured only when it names a loopback host. A refused override
// is an error, never a fall-back to the public endpoint.
Result<Connection> connection();
// The same check on a given override text.
Result<Connection> connection_for_override(std::string_view base_url);

// One generate request. Texts longer than the limits are cut on a character
// boundary and marked.
Result<GeminiReply> generate(std::string_view api_key, std::string_view model, std::string_view system,
                             std::string_view user);
Result<GeminiReply> generate(const Connection& connection, std::string_view api_key, std::string_view model,
                             std::string_view system, std::string_view user);

// Proves that the key and model answer at all; the reply's text is not judged.
Result<void> test_key(std::string_view api_key, std::string_view model);
Result<void> test_key(const Connection& connection, std::string_view api_key, std::string_view model);

// Every model the key may use for content generation, sorted by id, each id once.
Result<std::vector<GeminiModelInfo>> list_models(std::string_view api_key);
Result<std::vector<GeminiModelInfo>> list_models(const Connection& connection, std::string_view api_key);

// `text` with each exact occurrence of every non-blank key (trimmed, as it
// is sent) replaced by kKeyMask, a longer key before any key inside it.
std::string mask_keys(std::string_view text, std::vector<std::string_view> keys);

// The error text for a request the service refused.
Error map_api_error(std::uint16_t status, const nlohmann::json& body);

}  // namespace quorvex_lib::gemini
