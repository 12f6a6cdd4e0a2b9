// Runs a block under a locale that writes "26,67", as the desktop program's
// toolkit sets the process locale from the environment.
#pragma once

#include <clocale>
#include <string>

namespace quorvex_test {

inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, kDecimalCommaLocale) != nullptr;
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // False when the machine lacks the locale (scripts/install-deps makes it).
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace quorvex_test
