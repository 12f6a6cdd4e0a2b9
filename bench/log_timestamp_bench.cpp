// Lines per second of the log-timestamp parser through its public entry (the
// system clock and the thread's zone), with TZ pinned to rules that have
// daylight-saving changes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "collectors/filelog/timestamp.hpp"

namespace {

using quorvex_lib::collectors::filelog::parse_log_timestamp;

// Runs during static initialisation, so the zone is set before the benchmarks start. The rule
// means one hour ahead of UTC, and two from the last Sunday of March to the last Sunday of
// October.
const bool kZonePinned = [] {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  return true;
}();

// Each stamp names its own offset, as Z, with a colon or without one, and the fractions have none,
// one, three or six digits.
const std::vector<std::string> kIsoWithOffset = {
    "2024-03-05T14:07:09Z kernel: disk error on sda",
    "2024-03-05T14:07:10.250+02:00 app[311]: request failed",
    "2024-03-05 14:07:11.123456-0500 worker: timeout",
    "2024-03-05T14:07:12.5Z service: restarted",
};

// The first three stamps carry no offset, so their instant depends on the pinned zone; the last
// has its offset after a space.
const std::vector<std::string> kIsoLocal = {
    "2024-03-05 14:07:09 ERROR disk quota exceeded",
    "2024-03-05T14:07:10.250 WARN retrying connection",
    "2024-03-05 14:07:11,123 INFO worker started",
    "2024-03-05 14:07:12 +0200 backup finished",
};

// Nine of the twelve lines carry a date and time; the last three have none.
const std::vector<std::string> kMixed = {
    "2024-03-05T14:07:09Z kernel: disk error on sda",
    "2024-03-05 14:07:11,123 INFO worker started",
    "Mar  5 14:07:09 host sshd[812]: Failed password for invalid user",
    "Mar  5 14:07:10 host kernel: [ 1.234] usb 1-1: device not accepting address",
    "[2024-03-05T14:07:09.250Z] [error] upstream timed out",
    "<13>Mar  5 14:07:12 host app: crashed",
    "ERROR 2024-03-05T14:07:13Z disk almost full",
    "March 5, 2024 10:00:00.5 Service Control Manager reported an error",
    "03/05/2024 14:07:09 Application error: faulting module",
    "   at com.example.Worker.run(Worker.java:42)",
    "panic: runtime error: index out of range [3] with length 3",
    "Überlastung: der Dienst antwortet nicht mehr – bitte später erneut versuchen",
};

// Lines with no stamp that still send every candidate through every step.
const std::vector<std::string> kNoStamp = {
    "[error] [client 10.0.0.1] File does not exist: /var/www/favicon.ico, referer: none given",
    "   at com.example.Worker.run(Worker.java:42) caused by java.io.IOException: broken pipe",
    "Traceback (most recent call last): File \"/usr/lib/python3/dist-packages/app.py\", line 12",
    "WARNING: café crème brûlée – überall Störungen, façade naïve, ½ of all jobs failed here",
    "[Mar] Market data feed lagging behind by 1200 ms; 3/4 of subscribers affected right now",
    "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec and 2024-13-45 99:99:99 are not times",
};

// Local stamps and syslog lines spread over many years and hours, so nearly
// every offset lookup misses the zone's cache.
std::vector<std::string> scattered_local_lines() {
  std::vector<std::string> lines;
  // Each round adds two lines, 514 in all. For i = 1 they begin "1981-08-12 05:17:42" and "Mar 12
  // 05:17:42".
  for (int i = 0; i < 257; ++i) {
    const int year = 1980 + i % 45;
    // The steps 7, 11 and 5 share no factor with 12, 28 and 24, so each month, day and hour in
    // range comes up. Days stop at 28 to stay valid in February.
    const int month = 1 + i * 7 % 12;
    const int day = 1 + i * 11 % 28;
    const int hour = i * 5 % 24;
    lines.push_back(std::to_string(year) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" +
                    (day < 10 ? "0" : "") + std::to_string(day) + " " + (hour < 10 ? "0" : "") + std::to_string(hour) +
                    ":17:42 ERROR worker failed");
    // The syslog form has no year, so these lines vary by day and hour within March alone.
    lines.push_back("Mar " + std::to_string(day) + " " + (hour < 10 ? "0" : "") + std::to_string(hour) +
                    ":17:42 host app[9]: failed");
  }
  return lines;
}

const std::vector<std::string> kScatteredLocal = scattered_local_lines();

// Parses one line per iteration and goes round the list, so the result is an average over its
// lines. The list must not be empty, since the first iteration reads lines[0].
void run(benchmark::State& state, const std::vector<std::string>& lines) {
  benchmark::DoNotOptimize(kZonePinned);
  std::size_t next = 0;
  for (auto _ : state) {
    auto result = parse_log_timestamp(lines[next]);
    benchmark::DoNotOptimize(result);
    // Wraps by comparison, which keeps a division out of the timed loop: four lines give 0, 1, 2,
    // 3, 0.
    next = next + 1 == lines.size() ? 0 : next + 1;
  }
  // One iteration is one line, so the reported items per second are lines per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_IsoWithOffset(benchmark::State& state) { run(state, kIsoWithOffset); }
void BM_IsoLocal(benchmark::State& state) { run(state, kIsoLocal); }
void BM_MixedLogLines(benchmark::State& state) { run(state, kMixed); }
void BM_LinesWithoutStamp(benchmark::State& state) { run(state, kNoStamp); }
void BM_ScatteredLocalTimes(benchmark::State& state) { run(state, kScatteredLocal); }

}  // namespace

BENCHMARK(BM_IsoWithOffset);
BENCHMARK(BM_IsoLocal);
BENCHMARK(BM_MixedLogLines);
BENCHMARK(BM_LinesWithoutStamp);
BENCHMARK(BM_ScatteredLocalTimes);
