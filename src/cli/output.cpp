/*
 * Builds the text the tool prints and passes it to standard output. The text helpers make strings
 * fit to show, and the JSON functions lay out a whole value or an array element by element. Bytes
 * leave through write_out, which returns nothing: it keeps the first failure in g_write_errno,
 * which is never cleared, so a caller learns of it only from flush_output.
 */
#include "cli/output.hpp"

#include "cli/cli.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorvex_lib::cli {
namespace {

// The first write error of this process, kept until flush_output reports it.
int g_write_errno = 0;

}  // namespace

std::string shown_text(std::string_view text) {
  return text::mark_directional_controls(text::escape_controls(text::one_line(text)));
}

std::string shown_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out += shown_text(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // The piece after the last line feed ends the loop even when it is empty, so "a\n" keeps its
    // final feed.
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string shown_error_text(std::string_view text) { return shown_text(text::decode_lossy(text)); }

std::string error_line(const Error& error) { return "error: " + shown_error_text(error.chain()) + "\n"; }

std::string fixed(double value, int places) {
  if (std::isnan(value)) return "NaN";
  // fmt rounds the exact binary value, so exact ties go to even, and writes
  // "." whatever the process locale says.
  return fmt::format("{:.{}f}", value, places);
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = text::char_count(text);
  // With a width of 3, a two-byte "é" counts as one character and gets two blanks.
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string_view score_label(std::int64_t score) {
  if (score <= 64) return "Poor";
  if (score <= 84) return "Fair";
  return "Good";
}

void write_out(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && g_write_errno == 0) {
    g_write_errno = errno != 0 ? errno : EIO;
  }
}

Result<void> flush_output() {
  if (std::fflush(stdout) != 0 && g_write_errno == 0) g_write_errno = errno != 0 ? errno : EIO;
  // Catches an error left on the stream by a write that did not go through write_out.
  if (g_write_errno == 0 && std::ferror(stdout)) g_write_errno = EIO;
  if (g_write_errno == 0) return {};
  return fail(fmt::format("write standard output: {}", std::strerror(g_write_errno)));
}

std::string indent_json_element(std::string_view text, bool more_follow) {
  std::string out = "  ";
  out.reserve(text.size() + text.size() / 8 + 4);
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  out += more_follow ? ",\n" : "\n";
  return out;
}

JsonArrayStream::JsonArrayStream() { block_.reserve(kBlockBytes + kBlockBytes / 4); }

json::PrettyWriter& JsonArrayStream::next_element() {
  // Looked at before the separator is added, when the previous element is complete; a block can
  // therefore outgrow kBlockBytes by the length of an element.
  if (block_.size() >= kBlockBytes) {
    write_out(block_);
    block_.clear();
  }
  block_ += empty_ ? "[\n  " : ",\n  ";
  empty_ = false;
  return writer_;
}

// Must follow the last element: no destructor writes the block still held.
void JsonArrayStream::finish() {
  block_ += empty_ ? "[]\n" : "\n]\n";
  write_out(block_);
  block_.clear();
}

Result<void> print_json(const json::Json& value) {
  std::string text;
  try {
    // The whole text is built before any of it is written, so a value that cannot be serialized
    // prints nothing.
    text = json::dump_pretty(value);
  } catch (const std::exception& error) {
    return fail(fmt::format("serialize JSON: {}", error.what()));
  }
  text += '\n';
  write_out(text);
  return {};
}

}  // namespace quorvex_lib::cli
