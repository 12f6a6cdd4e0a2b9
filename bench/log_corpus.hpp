// Synthetic log text for the file-log benchmarks: lines of about 100 bytes
// with syslog and ISO time prefixes, a small share of concerning lines and of
// lines that a benign phrase vetoes, and ordinary lines that contain the
// prefilter's letter groups ("cor", "cri", "err") inside longer words.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace quorvex_bench {

class LogCorpus {
 public:
  explicit LogCorpus(std::uint64_t seed) : state_(seed) {}

  // Mixed text: about 5 % concerning lines, drawn from the first
  // `concerning_forms` messages, and 2 % vetoed ones.
  std::string typical(std::size_t bytes, std::size_t concerning_forms = kConcerning.size()) {
    std::string out;
    out.reserve(bytes + 128);
    while (out.size() < bytes) {
      const auto roll = next() % 100;
      const std::span<const std::string_view> pool =
          roll < 5
              ? std::span<const std::string_view>(kConcerning).first(std::min(concerning_forms, kConcerning.size()))
          : roll < 7 ? std::span<const std::string_view>(kVetoed)
                     : std::span<const std::string_view>(kOrdinary);
      append_line(out, pool[next() % pool.size()]);
    }
    out.resize(bytes);
    return out;
  }

  // Every line looks concerning but a benign phrase vetoes it: nothing is
  // found, so a scan reads every file whole.
  std::string vetoed(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 128);
    while (out.size() < bytes) append_line(out, kVetoed[next() % kVetoed.size()]);
    out.resize(bytes);
    return out;
  }

  // Every line concerning, drawn from the first `forms` messages; each
  // message has two normalised forms (one per time prefix).
  std::string worst(std::size_t bytes, std::size_t forms) {
    std::string out;
    out.reserve(bytes + 128);
    while (out.size() < bytes) append_line(out, kConcerning[next() % std::min(forms, kConcerning.size())]);
    out.resize(bytes);
    return out;
  }

 private:
  static constexpr std::array<std::string_view, 12> kConcerning = {
      "Error: disk full on /dev/sda1 while writing journal",   "failed to open socket: error 0x80070005 from provider",
      "FATAL: out of memory in worker 3, aborting request",    "database index corrupt: rebuilding table items",
      "level=error msg=\"request failed\" path=/api/v1/items", "kernel: CRITICAL temperature above threshold on cpu0",
      "[ERROR] upstream closed connection unexpectedly",       "update returned 0x80240022 hresult, will retry later",
      "ERR: cannot resolve host mirror.example.test",          "payment service fatal exception in handler",
      "volume check reports corruption in block group 17",     "{\"level\":\"error\",\"msg\":\"queue overflow\"}",
  };
  static constexpr std::array<std::string_view, 6> kVetoed = {
      "backup completed without error in 35 seconds", "Fatal error after 3 retries, recovered",
      "debug: error counter reset to zero",           "scan finished, errors: 0, warnings: 2",
      "worker restarted successfully after error",    "ignore error from optional plugin",
  };
  static constexpr std::array<std::string_view, 12> kOrdinary = {
      "connection accepted from 10.0.0.5 port 52344",
      "session opened for user alice by (uid=0)",
      "GET /api/v1/items 200 12ms bytes=5123",
      "cache hit ratio 0.97 over 5000 requests",
      "scheduled task completed in 35 ms",
      "configuration reloaded from /etc/app/app.conf",
      "description updated for record 8812",
      "script started by cron for user backup",
      "corrected clock drift of 3 ms against pool",
      "subscriber count now 1204 on channel news",
      "interrupted system call retried by reader",
      "heartbeat ok from node-7 in cluster east",
  };

  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  void append_prefix(std::string& out) {
    char buffer[64];
    const auto n = next();
    if (n % 2 == 0) {
      std::snprintf(buffer, sizeof buffer, "Mar %2u %02u:%02u:%02u host app[%u]: ", unsigned(n % 28 + 1),
                    unsigned(n / 7 % 24), unsigned(n / 11 % 60), unsigned(n / 13 % 60), unsigned(n / 17 % 90000));
    } else {
      std::snprintf(buffer, sizeof buffer, "2024-03-%02uT%02u:%02u:%02u.%03uZ host app: ", unsigned(n % 28 + 1),
                    unsigned(n / 7 % 24), unsigned(n / 11 % 60), unsigned(n / 13 % 60), unsigned(n / 17 % 1000));
    }
    out += buffer;
  }

  void append_line(std::string& out, std::string_view message) {
    const std::size_t start = out.size();
    append_prefix(out);
    out += message;
    // Pad with a numeric request id to about 100 bytes; digits normalise
    // away, so the padding never makes a message distinct.
    if (out.size() - start < 96) {
      out += " req=";
      while (out.size() - start < 99) out += static_cast<char>('0' + next() % 10);
    }
    out += '\n';
  }

  std::uint64_t state_;
};

}  // namespace quorvex_bench
