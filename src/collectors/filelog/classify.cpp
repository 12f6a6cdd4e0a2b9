#include "collectors/filelog/classify.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "collectors/filelog/path_pieces.hpp"
#include "core/text.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

// Checked in this order; any one of them vetoes the line, whatever else it
// holds. Leading and trailing blanks are part of the phrase.
constexpr std::array<std::string_view, 28> kBenignPhrases = {
    "no error",     "without error", "error-free", "error free",   "error code 0", "errorcode=0", "errorcode: 0",
    "errors: 0",    "errors=0",      "0 errors",   "successfully", "success:",     "recovered",   "failover",
    "ignoring",     "ignore ",       "debug",      "trace",        "verbose",      "info -",      " level=info",
    " level=debug", " level=trace",  "[info]",     "[debug]",      "[trace]",      "[verbose]",   "warning: deprecated",
};
constexpr std::array<std::string_view, 4> kLevelTokens = {"error", "fatal", "critical", "err"};
constexpr std::array<std::string_view, 4> kLevelMarkers = {"[error]", "level=error", "level:error",
                                                           "\"level\":\"error\""};
constexpr std::string_view kStatusCode = "0x800";
constexpr std::array<std::string_view, 4> kStatusCompanions = {"fail", "error", "exception", "hresult"};
constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

constexpr bool is_ascii_word(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_lower_hex(unsigned char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }
// Vertical tab is deliberately not white space here.
constexpr bool is_ascii_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (const auto needle : needles) {
    if (contains(text, needle)) return true;
  }
  return false;
}

// Every rule that can make a line concerning needs one of these somewhere in
// the line, so most lines are ruled out by one pass over the raw bytes,
// before any copy is made.
constexpr std::array<std::string_view, 5> kRequiredWords = {"err", "fatal", "critical", "corrupt", "0x800"};

// Or-ing 0x20 folds A-Z onto a-z. It also folds a few control bytes onto
// digits and punctuation, which only lets some more lines through to the
// exact test.
constexpr unsigned char fold(unsigned char c) { return c | 0x20u; }

bool folded_equals(const unsigned char* bytes, std::string_view word) {
  for (std::size_t j = 0; j < word.size(); ++j) {
    if (fold(bytes[j]) != static_cast<unsigned char>(word[j])) return false;
  }
  return true;
}

// For each folded byte, the required words that start with it.
constexpr std::array<std::uint8_t, 256> kRequiredByFirstByte = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t k = 0; k < kRequiredWords.size(); ++k) {
    table[static_cast<unsigned char>(kRequiredWords[k].front())] |= static_cast<std::uint8_t>(1u << k);
  }
  return table;
}();

bool has_required_word_at(const unsigned char* bytes, std::size_t size, std::size_t from, std::size_t to) {
  for (std::size_t pos = from; pos < to; ++pos) {
    for (unsigned candidates = kRequiredByFirstByte[fold(bytes[pos])]; candidates != 0; candidates &= candidates - 1) {
      const auto word = kRequiredWords[static_cast<std::size_t>(std::countr_zero(candidates))];
      if (pos + word.size() <= size && folded_equals(bytes + pos, word)) return true;
    }
  }
  return false;
}

// Sixteen bytes at a time: a block is looked at closely only when one of its
// positions starts the first three letters of a required word.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kBlockSize = sizeof(Block);

Block load_folded(const unsigned char* bytes) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  return block | 0x20;
}

bool any_set(Block block) {
  std::uint64_t halves[2];
  std::memcpy(halves, &block, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

bool may_be_concerning(std::string_view line) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  std::size_t at = 0;
  for (; at + kBlockSize + 2 <= size; at += kBlockSize) {
    const Block a = load_folded(bytes + at);
    const Block b = load_folded(bytes + at + 1);
    const Block c = load_folded(bytes + at + 2);
    const auto starts = ((a == 'e') & (b == 'r') & (c == 'r')) | ((a == 'f') & (b == 'a') & (c == 't')) |
                        ((a == 'c') & (((b == 'r') & (c == 'i')) | ((b == 'o') & (c == 'r')))) |
                        ((a == '0') & (b == 'x') & (c == '8'));
    if (any_set(reinterpret_cast<const Block&>(starts)) && has_required_word_at(bytes, size, at, at + kBlockSize)) {
      return true;
    }
  }
  return has_required_word_at(bytes, size, at, size);
}

// For each byte, the benign phrases that start with it (bit k: phrase k), so
// one pass over the line tests all of them.
constexpr std::array<std::uint32_t, 256> kBenignByFirstByte = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t k = 0; k < kBenignPhrases.size(); ++k) {
    table[static_cast<unsigned char>(kBenignPhrases[k].front())] |= std::uint32_t{1} << k;
  }
  return table;
}();

// A plain loop: these phrases are short and a library compare call per
// candidate position costs more than the comparison itself.
bool same_bytes(const char* text, std::string_view expected) {
  for (std::size_t j = 0; j < expected.size(); ++j) {
    if (text[j] != expected[j]) return false;
  }
  return true;
}

// For each first byte, the second bytes some benign phrase continues with:
// most positions are ruled out by these two bytes alone.
constexpr std::array<std::array<std::uint64_t, 4>, 256> kBenignSecondBytes = [] {
  std::array<std::array<std::uint64_t, 4>, 256> table{};
  for (const auto phrase : kBenignPhrases) {
    const auto first = static_cast<unsigned char>(phrase[0]);
    const auto second = static_cast<unsigned char>(phrase[1]);
    table[first][second / 64] |= std::uint64_t{1} << (second % 64);
  }
  return table;
}();

bool may_start_benign_phrase(unsigned char first, unsigned char second) {
  return (kBenignSecondBytes[first][second / 64] >> (second % 64) & 1u) != 0;
}

bool has_benign_phrase(std::string_view lower) {
  for (std::size_t pos = 0; pos + 1 < lower.size(); ++pos) {
    const auto first = static_cast<unsigned char>(lower[pos]);
    if (!may_start_benign_phrase(first, static_cast<unsigned char>(lower[pos + 1]))) continue;
    for (auto candidates = kBenignByFirstByte[first]; candidates != 0; candidates &= candidates - 1) {
      const auto phrase = kBenignPhrases[static_cast<std::size_t>(std::countr_zero(candidates))];
      if (phrase.size() <= lower.size() - pos && same_bytes(lower.data() + pos + 1, phrase.substr(1))) return true;
    }
  }
  return false;
}

bool has_concerning_rule(std::string_view lower) {
  for (const auto token : kLevelTokens) {
    if (has_level_token(lower, token)) return true;
  }
  if (contains_any(lower, kLevelMarkers)) return true;
  if (has_level_token(lower, "corrupt") || contains(lower, "corruption")) return true;
  return contains(lower, kStatusCode) && contains_any(lower, kStatusCompanions);
}

// Byte classes of the normaliser, looked up once per byte.
enum ByteClass : std::uint8_t {
  kDropped = 0,
  kKept = 1,       // ASCII letter or digit
  kBlank = 2,      // ASCII white space
  kRuleStart = 4,  // may start a marker: a digit, "[", "h" or a month's first letter
};
constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (is_ascii_word(static_cast<unsigned char>(c))) table[c] |= kKept;
    if (is_ascii_space(static_cast<unsigned char>(c))) table[c] |= kBlank;
    if (is_ascii_digit(static_cast<unsigned char>(c))) table[c] |= kRuleStart;
  }
  for (const char c : std::string_view("[hjfmasond")) table[static_cast<unsigned char>(c)] |= kRuleStart;
  return table;
}();

// Builds the normalised text as it goes: drops what is neither an ASCII word
// byte nor white space, and collapses white-space runs to single blanks.
// A marker never takes more than three bytes per input byte.
class NormalizedText {
 public:
  explicit NormalizedText(std::size_t input_size) : out_(3 * input_size + 1, '\0'), end_(out_.data()) {}

  void marker(std::string_view text) {
    flush_blank();
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }
  void byte(unsigned char c) {
    const auto byte_class = kByteClasses[c];
    if ((byte_class & kBlank) != 0) {
      blank_pending_ = end_ != out_.data();
      return;
    }
    if ((byte_class & kKept) == 0) return;
    flush_blank();
    *end_++ = static_cast<char>(c);
  }
  std::string take() && {
    out_.resize(static_cast<std::size_t>(end_ - out_.data()));
    return std::move(out_);
  }

 private:
  void flush_blank() {
    if (blank_pending_) *end_++ = ' ';
    blank_pending_ = false;
  }

  std::string out_;
  char* end_;
  bool blank_pending_ = false;
};

std::size_t skip_while(std::string_view s, std::size_t i, auto predicate) {
  while (i < s.size() && predicate(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

bool is_month_word(std::string_view s, std::size_t i) {
  if (i != 0 && !is_ascii_space(static_cast<unsigned char>(s[i - 1]))) return false;
  if (s.size() - i < 3) return false;
  for (const auto month : kMonths) {
    if (s[i] == month[0] && s[i + 1] == month[1] && s[i + 2] == month[2]) return true;
  }
  return false;
}

const EVP_MD* sha256() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return md;
}

}  // namespace

bool has_level_token(std::string_view lower_line, std::string_view token) {
  if (token.empty()) return false;
  for (auto pos = lower_line.find(token); pos != std::string_view::npos; pos = lower_line.find(token, pos + 1)) {
    const bool starts_word = pos == 0 || !is_ascii_word(static_cast<unsigned char>(lower_line[pos - 1]));
    const std::size_t end = pos + token.size();
    const bool ends_word = end == lower_line.size() || !is_ascii_word(static_cast<unsigned char>(lower_line[end]));
    if (starts_word && ends_word) return true;
  }
  return false;
}

bool is_concerning_line(std::string_view line) {
  if (!may_be_concerning(line)) return false;
  // One buffer per thread: the collector calls this for every line it reads.
  thread_local std::string lower;
  lower.assign(line);
  for (char& c : lower) c = text::ascii_lower(c);
  if (has_benign_phrase(lower)) return false;
  return has_concerning_rule(lower);
}

std::string normalize_message_for_hash(std::string_view line) {
  thread_local std::string lower;
  lower.assign(line);
  for (char& c : lower) c = text::ascii_lower(c);
  const std::string_view s = lower;
  const std::size_t last_close = s.rfind(']');
  NormalizedText out(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((kByteClasses[c] & kRuleStart) == 0) {
      out.byte(c);
      ++i;
    } else if (c == '0' && i + 3 < s.size() && s[i + 1] == 'x' && is_lower_hex(s[i + 2]) && is_lower_hex(s[i + 3])) {
      out.marker("HEX");
      i = skip_while(s, i + 2, is_lower_hex);
    } else if (c == '[' && last_close != std::string_view::npos && last_close > i) {
      out.marker("ID");
      i = s.find(']', i + 1) + 1;
    } else if (is_ascii_digit(c)) {
      out.marker("NUM");
      i = skip_while(s, i,
                     [](unsigned char b) { return is_ascii_digit(b) || b == '-' || b == '.' || b == '/' || b == ':'; });
    } else if (c == 'h' && (s.compare(i, 7, "http://") == 0 || s.compare(i, 8, "https://") == 0)) {
      out.marker("URL");
      i = skip_while(s, i, [](unsigned char b) { return !is_ascii_space(b); });
    } else if (is_month_word(s, i)) {
      out.marker("MON");
      i = skip_while(s, i, is_ascii_letter);
    } else {
      out.byte(c);
      ++i;
    }
  }
  return std::move(out).take();
}

std::string hash_normalized(std::string_view normalized) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(normalized.data(), normalized.size(), digest.data(), &length, sha256(), nullptr);
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  std::string out;
  out.reserve(16);
  for (std::size_t i = 0; i < 8; ++i) {
    out += kHexDigits[digest[i] >> 4];
    out += kHexDigits[digest[i] & 0x0F];
  }
  return out;
}

bool is_cbs_log_path(std::string_view path) {
  constexpr std::string_view kSuffix = "/cbs.log";
  if (path.size() < kSuffix.size()) return false;
  const auto tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] == '\\' ? '/' : text::ascii_lower(tail[i]);
    if (c != kSuffix[i]) return false;
  }
  return true;
}

std::string short_name(std::string_view path) {
  const auto name = detail::final_component(path);
  return text::decode_lossy(name ? *name : path);
}

std::string fingerprint_for_hash(std::string_view hash, bool cbs_log, std::string_view short_name) {
  std::string fingerprint = cbs_log ? "log:cbs:" : "log:file:";
  if (!cbs_log) {
    fingerprint += short_name;
    fingerprint += ':';
  }
  fingerprint += hash;
  return fingerprint;
}

std::string line_fingerprint(std::string_view line, bool cbs_log, std::string_view short_name) {
  return fingerprint_for_hash(hash_normalized(normalize_message_for_hash(line)), cbs_log, short_name);
}

std::string line_fingerprint(std::string_view line, std::string_view path) {
  return line_fingerprint(line, is_cbs_log_path(path), short_name(path));
}

}  // namespace quorvex_lib::collectors::filelog
