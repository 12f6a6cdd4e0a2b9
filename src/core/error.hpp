// Errors as values: a message plus the context it was met in.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex_lib {

// An error with a chain of context messages. The chain is kept outermost
// first: `Error("disk I/O error").context("open sqlite")` reads
// "open sqlite: disk I/O error".
class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Adds an outer context message and returns the error for chaining.
  Error& context(std::string message) & {
    chain_.insert(chain_.begin(), std::move(message));
    return *this;
  }
  Error&& context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }

  // The outermost message: what a front end shows.
  const std::string& to_string() const { return chain_.front(); }
  // The innermost message: the original cause.
  const std::string& root_cause() const { return chain_.back(); }
  // Every message, outermost first, joined by ": ".
  std::string chain() const {
    std::string text;
    for (const auto& message : chain_) {
      if (!text.empty()) text += ": ";
      text += message;
    }
    return text;
  }
  const std::vector<std::string>& messages() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

// `return fail("bad thing");` from a function returning Result<T>.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Wraps a failed result's error in one more context message.
template <typename T>
Result<T> with_context(Result<T>&& result, std::string_view message) {
  if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::string(message)));
  return std::move(result);
}

}  // namespace quorvex_lib

// Unwraps a Result or returns its error from the enclosing function.
//   auto value = TRY(read_thing());
//   auto value = TRY_CONTEXT(read_thing(), "read thing");
#define QUORVEX_TRY_IMPL(expression, ...)                                                  \
  __extension__({                                                                          \
    auto quorvex_try_result = (expression);                                                \
    if (!quorvex_try_result) {                                                             \
      return std::unexpected<::quorvex_lib::Error>(std::move(quorvex_try_result.error())   \
                                                       __VA_OPT__(.context(__VA_ARGS__))); \
    }                                                                                      \
    std::move(quorvex_try_result).value();                                                 \
  })
#define TRY(expression) QUORVEX_TRY_IMPL(expression)
#define TRY_CONTEXT(expression, message) QUORVEX_TRY_IMPL(expression, std::string(message))
