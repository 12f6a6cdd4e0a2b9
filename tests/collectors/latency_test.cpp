#include "collectors/latency/latency.hpp"

#include "support/holding_server.hpp"
#include "support/log_capture.hpp"
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvex_lib::collectors::latency::elapsed_ms;
using quorvex_lib::collectors::latency::probe_one;
using quorvex_lib::collectors::latency::probe_targets;
using quorvex_lib::models::LatencyResult;
using quorvex_lib::models::LatencyTarget;

// A loopback HTTP server with enough workers for every probe of one scan.
class LocalServer {
 public:
  LocalServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.Get("/no-content", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    server_.Get("/ok", [this](const httplib::Request& request, httplib::Response& response) {
      user_agent_ = request.get_header_value("User-Agent");
      accept_ = request.get_header_value("Accept");
      response.set_content(std::string(1 << 20, 'x'), "text/plain");
    });
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int left = std::stoi(request.matches[1]);
      response.set_redirect(left == 0 ? "/ok" : "/hop/" + std::to_string(left - 1));
    });
    // Later targets answer sooner, so workers finish out of order.
    server_.Get(R"(/slot/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      const int slot = std::stoi(request.matches[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (15 - slot)));
      response.set_content("slot " + std::to_string(slot), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  const std::string& user_agent() const { return user_agent_; }
  const std::string& accept() const { return accept_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::string user_agent_;
  std::string accept_;
};

LatencyTarget target(std::string url, std::string_view label = "local") {
  return LatencyTarget::make(std::move(url), label);
}

// A socket that listens but is never accepted: the kernel completes the
// handshake and then nothing is ever said.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(LatencyProbe, ReportsAnsweringServersWithTheirRoundTrip) {
  const LocalServer server;
  const struct { const char* path; } cases[] = {{"/no-content"}, {"/ok"}, {"/hop/1"}};
  for (const auto& c : cases) {
    const LatencyResult result = probe_one(target(server.url(c.path), "  Local  "));
    EXPECT_TRUE(result.ok) << c.path << ": " << result.error.value_or("");
    EXPECT_TRUE(result.rtt_ms.has_value()) << c.path;
    EXPECT_FALSE(result.error.has_value()) << c.path;
    EXPECT_EQ(result.url, server.url(c.path));
    EXPECT_EQ(result.label, "Local");
  }
  EXPECT_EQ(server.user_agent(), "Quorvex/0.1");
  EXPECT_EQ(server.accept(), "*/*");
}

TEST(LatencyProbe, ReportsFailuresInTheResult) {
  const LocalServer server;
  const struct {
    const char* name;
    std::string url;
    std::string error_contains;
  } cases[] = {
      {"a 404 reply", server.url("/missing"), server.url("/missing") + ": status code 404"},
      {"a third redirect", server.url("/hop/2"), "redirect"},
      {"a file URL", "file:///etc/hostname", "file"},
      {"nothing listening", "http://127.0.0.1:1/", ""},
      {"not a URL", "::", ""},
  };
  for (const auto& c : cases) {
    const LatencyResult result = probe_one(target(c.url));
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_FALSE(result.rtt_ms.has_value()) << c.name;
    ASSERT_TRUE(result.error.has_value()) << c.name;
    EXPECT_NE(result.error->find(c.error_contains), std::string::npos) << c.name << ": " << *result.error;
    EXPECT_FALSE(result.error->empty()) << c.name;
  }
}

TEST(LatencyProbe, SendsAUrlsUserPartButLeavesItOutOfTheResult) {
  const quorvex_test::LoopbackServer refusing(401);
  const std::string port = std::to_string(refusing.port());
  const LatencyResult refused = probe_one(target("http://admin:hunter2@127.0.0.1:" + port + "/private"));
  // "admin:hunter2" in Basic form.
  EXPECT_EQ(refusing.authorizations(), std::vector<std::string>{"Basic YWRtaW46aHVudGVyMg=="});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.url, "http://***@127.0.0.1:" + port + "/private");
  EXPECT_EQ(refused.error, "http://***@127.0.0.1:" + port + "/private: status code 401");

  const quorvex_test::LoopbackServer answering;
  const std::string answering_port = std::to_string(answering.port());
  const LatencyResult answered = probe_one(target("http://admin:hunter2@127.0.0.1:" + answering_port + "/no-content"));
  EXPECT_TRUE(answered.ok) << answered.error.value_or("");
  EXPECT_EQ(answered.url, "http://***@127.0.0.1:" + answering_port + "/no-content");
}

// The Authorization header a client sends for "user:password".
std::string basic(std::string_view credentials) {
  std::string encoded(4 * ((credentials.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                  reinterpret_cast<const unsigned char*>(credentials.data()), static_cast<int>(credentials.size()));
  return "Basic " + encoded;
}

// Whatever form a URL takes, the user part its client reads from it (and
// sends, as the loopback server sees) stays out of the result.
TEST(LatencyProbe, ShowsNoUserPartThatTheClientReadsInAnyForm) {
  const quorvex_test::LoopbackServer refusing(401);
  const std::string host = "127.0.0.1:" + std::to_string(refusing.port());
  const std::string v6_host = "[::1]:" + std::to_string(refusing.port());
  const std::string admin = basic("admin:s3cret");
  const struct {
    const char* form;
    std::string url;
    std::string shown;
    std::string sent;  // "" when nothing reaches the server
  } cases[] = {
      {"two slashes", "http://admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"one slash", "http:/admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"three slashes", "http:///admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"upper-case scheme", "HTTP://admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"mixed-case scheme, one slash", "HtTp:/admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"no scheme", "admin:s3cret@" + host + "/a", "http://***@" + host + "/a", admin},
      {"a scheme without a slash, read as a user", "http:admin:s3cret@" + host + "/a", "http://***@" + host + "/a",
       basic("http:admin:s3cret")},
      {"a user name alone", "http://admin@" + host + "/a", "http://***@" + host + "/a", basic("admin:")},
      {"a percent-encoded @ in the user name", "http://ad%40min:s3cret@" + host + "/a", "http://***@" + host + "/a",
       basic("ad@min:s3cret")},
      // Neither reaches the server: no handshake with a plain one, and
      // nothing listens on ::1.
      {"https with one slash", "https:/admin:s3cret@" + host + "/a", "https://***@" + host + "/a", ""},
      {"IPv6", "http://admin:s3cret@" + v6_host + "/a", "http://***@" + v6_host + "/a", ""},
      {"IPv6 with one slash", "http:/admin:s3cret@" + v6_host + "/a", "http://***@" + v6_host + "/a", ""},
      // No user part: shown as stored.
      {"@ in the path", "http://" + host + "/a@b", "http://" + host + "/a@b", ""},
      {"@ in the query and the fragment", "http://" + host + "/a?to=x@y#z@w", "http://" + host + "/a?to=x@y#z@w", ""},
      {"a percent-encoded @ in the path", "http://" + host + "/a%40b", "http://" + host + "/a%40b", ""},
      {"IPv6 without a user", "http://" + v6_host + "/a@b", "http://" + v6_host + "/a@b", ""},
      // Refused by the client, so nothing is sent; the "://" user part is
      // still masked.
      {"a port out of range", "http://admin:s3cret@127.0.0.1:99999/a", "http://***@127.0.0.1:99999/a", ""},
      {"one slash and a port out of range", "http:/admin:s3cret@127.0.0.1:99999/a", "http:/***@127.0.0.1:99999/a", ""},
      {"three slashes and a blank", "https:///admin:s3cret@" + host + "/a b", "https:///***@" + host + "/a b", ""},
  };
  for (const auto& c : cases) {
    const std::size_t before = refusing.authorizations().size();
    const LatencyResult result = probe_one(target(c.url));
    const std::vector<std::string> received = refusing.authorizations();
    EXPECT_EQ(received.size() > before ? received.back() : "", c.sent) << c.form;
    EXPECT_FALSE(result.ok) << c.form;
    EXPECT_EQ(result.url, c.shown) << c.form;
    const std::string error = result.error.value_or("");
    if (!c.sent.empty()) {
      EXPECT_EQ(error, c.shown + ": status code 401") << c.form;
    }
    for (const char* secret : {"s3cret", "admin"}) {
      EXPECT_EQ(result.url.find(secret), std::string::npos) << c.form;
      EXPECT_EQ(error.find(secret), std::string::npos) << c.form << ": " << error;
    }
  }
}

TEST(LatencyProbe, GivesUpOnAServerThatNeverAnswers) {
  const SilentListener listener;
  const auto started = std::chrono::steady_clock::now();
  const LatencyResult result = probe_one(target(listener.url()));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.has_value());
  // Bounded by the read limit, well before the 20 s cap.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(LatencyProbe, RoundTripsTruncateToWholeMilliseconds) {
  const struct {
    std::chrono::nanoseconds elapsed;
    std::uint32_t ms;
  } cases[] = {
      {1999900us, 1999},
      {0ns, 0},
      {999999ns, 0},
      {1ms, 1},
      {-5ms, 0},
      {std::chrono::hours(24 * 50), 4294967295u},
      {std::chrono::nanoseconds::max(), 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(elapsed_ms(c.elapsed), c.ms) << c.elapsed.count();
}

TEST(LatencyTargets, ProbesTheFirstTwelveNonBlankTargetsInOrder) {
  const LocalServer server;
  std::vector<LatencyTarget> targets = {target(""), target("   ")};
  for (int slot = 0; slot < 15; ++slot) {
    targets.push_back(target(server.url("/slot/" + std::to_string(slot)), "slot " + std::to_string(slot)));
  }
  const auto results = probe_targets(targets);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 12u);
  for (std::size_t slot = 0; slot < 12; ++slot) {
    EXPECT_EQ((*results)[slot].label, "slot " + std::to_string(slot));
    EXPECT_TRUE((*results)[slot].ok) << (*results)[slot].error.value_or("");
  }
}

// Probes held by a server that never answers end when a stop is requested,
// cut short by it rather than by their own limits, as failures nobody is
// warned about, and let go of their connections.
TEST(LatencyTargets, AStopEndsTheProbesUnderWay) {
  const quorvex_test::HoldingServer server;
  const quorvex_test::LogCapture capture;
  std::stop_source stop;
  std::optional<quorvex_lib::Result<std::vector<LatencyResult>>> results;
  std::thread round([&] {
    results = probe_targets({target(server.url(), "a"), target(server.url(), "b")}, stop.get_token());
  });
  const bool held = server.wait_for_requests(2, 60s);
  stop.request_stop();
  round.join();
  ASSERT_TRUE(held);
  ASSERT_TRUE(results && *results);
  ASSERT_EQ((*results)->size(), 2u);
  for (const LatencyResult& result : **results) {
    EXPECT_FALSE(result.ok) << result.label;
    EXPECT_FALSE(result.rtt_ms.has_value()) << result.label;
    EXPECT_EQ(result.error, "Callback aborted") << result.label;
  }
  EXPECT_TRUE(server.wait_for_closes(2, 60s));
  EXPECT_FALSE(capture.contains("latency probes had failures"));
}

TEST(LatencyTargets, NoTargetsMeansNoProbesAndNoLogLine) {
  const quorvex_test::LogCapture capture;
  const auto results = probe_targets({target(""), target(" \t ")});
  ASSERT_TRUE(results.has_value());
  EXPECT_TRUE(results->empty());
  EXPECT_TRUE(capture.events().empty());
}

TEST(LatencyTargets, LogsTheOutcomeOfEachRound) {
  const LocalServer server;
  quorvex_test::LogCapture capture;
  ASSERT_TRUE(probe_targets({target(server.url("/ok")), target(server.url("/no-content"))}).has_value());
  const auto* complete = capture.find("latency probes complete");
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->level, quorvex_lib::logbook::Level::debug);
  EXPECT_EQ(complete->target, "quorvex_lib::collectors::latency");
  EXPECT_EQ(complete->integer("total"), 2);
  EXPECT_FALSE(capture.contains("latency probes had failures"));

  capture.clear();
  const auto results = probe_targets({target(server.url("/missing")), target("http://127.0.0.1:1/")});
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(results->size(), 2u);
  const auto* failures = capture.find("latency probes had failures");
  ASSERT_NE(failures, nullptr);
  EXPECT_EQ(failures->level, quorvex_lib::logbook::Level::warn);
  EXPECT_EQ(failures->integer("failed"), 2);
  EXPECT_EQ(failures->integer("total"), 2);
  EXPECT_FALSE(capture.contains("latency probes complete"));
}

// Runs the probes in a child that may start no thread at all: an unprivileged
// user limited to the one process it already is.
TEST(LatencyTargets, AThreadThatCannotStartFailsTheRound) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(4);
    const auto results = probe_targets({target("http://127.0.0.1:1/"), target("http://127.0.0.1:1/")});
    if (results.has_value()) ::_exit(1);
    ::_exit(results.error().to_string() == "failed to spawn thread" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
