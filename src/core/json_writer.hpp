// Indented JSON text written straight from records into a string, byte for
// byte what dump_pretty prints of the same values, for lists too long to
// hold as one JSON tree (thousands of issues at every listing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::json {

class PrettyWriter {
 public:
  // `depth` levels of indentation come before every line after the first,
  // for a value that is later placed that deep inside another.
  explicit PrettyWriter(std::string& out, std::size_t depth = 0) : out_(out), depth_(depth) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Starts the next member of the open object. The name is a record's field
  // name, which needs no escape, and is written as it is.
  void key(std::string_view name);

  // Invalid UTF-8 is replaced by U+FFFD, as dump() does.
  void string(std::string_view text);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void boolean(bool value);
  void null();
  // Floats follow the f64/f32 rules of json.hpp: shortest form, non-finite
  // as null.
  void f64(double value);
  void f32(float value);
  void strings(const std::vector<std::string>& texts);

  void optional_string(const std::optional<std::string>& text) { text ? string(*text) : null(); }
  void optional_f64(const std::optional<double>& value) { value ? f64(*value) : null(); }
  void optional_f32(const std::optional<float>& value) { value ? f32(*value) : null(); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();

  std::string& out_;
  std::size_t depth_;
  // Members or elements written so far in each open object or array.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

}  // namespace quorvex_lib::json
