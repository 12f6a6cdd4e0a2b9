// A stand-in for the Gemini service on 127.0.0.1: scripted replies, a log of
// every request, per-reply delays and replies held until the test lets them go.
// A scripted reply may name the kind of request it answers, so that requests
// a program sends on its own (a triage after a scan, a model listing) cannot
// take the reply a test meant for the request it makes.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvex_test {

struct FakeReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool hold = false;  // answered only after release()

  // A generate answer with one text part and usage figures.
  static FakeReply text(std::string_view reply_text, std::uint32_t prompt_tokens = 100,
                        std::uint32_t output_tokens = 20);
  static FakeReply json(int status, const nlohmann::json& body);
};

// What a request asks, told by its system text (a listing by its method).
enum class RequestKind { key_test, evaluation, lookup, triage, group_summary, listing };

// "key_test", "evaluation", "lookup", "triage", "group_summary", "listing":
// the names the fake's process takes and gives.
std::string_view kind_name(RequestKind kind);
// Absent for "any"; false when the name is none of them.
bool kind_from_name(std::string_view name, std::optional<RequestKind>& kind);

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compare without letter case); "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  nlohmann::json json_body() const;
  // The user and system texts of a generate request.
  std::string user_text() const;
  std::string system_text() const;
  // Absent for a request of none of the kinds.
  std::optional<RequestKind> kind() const;
  // The title of the issue a triage or a look-up is about; "" for the rest.
  std::string issue_title() const;
};

// The requests a scripted reply answers: those of one kind, or any at all.
struct Answers {
  std::optional<RequestKind> kind;
  std::string issue_title;  // a triage answers only its issue's triage

  static Answers any() { return {}; }
  static Answers of(RequestKind kind) { return {kind, ""}; }
  static Answers triage_of(std::string title) { return {RequestKind::triage, std::move(title)}; }
  bool matches(const RecordedRequest& request) const;
};

class FakeGemini {
 public:
  FakeGemini();
  ~FakeGemini();
  FakeGemini(const FakeGemini&) = delete;
  FakeGemini& operator=(const FakeGemini&) = delete;

  int port() const { return port_; }
  std::string base_url() const;
  // Points QUORVEX_GEMINI_BASE_URL of this process at the fake.
  void use_as_endpoint() const;

  // Replies are given in the order pushed, each to the first request it
  // answers; a request no pushed reply answers gets the default reply ("OK"
  // with usage figures unless set).
  void push(FakeReply reply);
  void push(Answers answers, FakeReply reply);
  void set_default(FakeReply reply);
  // Once set, every GET (a model listing) gets this reply and leaves the
  // script to the generate requests, whose order a test cannot always know
  // when a page lists models on its own.
  void set_listing_reply(FakeReply reply);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(RequestKind kind) const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Lets the oldest held reply (and any later one already waiting) go.
  void release();

 private:
  void handle(const std::string& method, const std::string& target,
              std::vector<std::pair<std::string, std::string>> headers, std::string body, int& status,
              std::string& reply_body, std::vector<std::pair<std::string, std::string>>& reply_headers);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::pair<Answers, FakeReply>> script_;
  FakeReply default_reply_;
  std::optional<FakeReply> listing_reply_;
  std::vector<RecordedRequest> log_;
  std::uint64_t holds_started_ = 0;
  std::uint64_t releases_ = 0;
  bool stopping_ = false;
};

}  // namespace quorvex_test
