/*
 * Runs an HTTP server on a loopback port that records each request and answers it from a script.
 * Server threads pass through handle(), which logs the request, picks a reply under the mutex,
 * waits if the reply is held, and then sleeps out any delay. Tests push replies and read the log
 * from their own threads, sharing that mutex and one condition variable that signals arrivals,
 * releases and shutdown. A request's kind is worked out from its method and system text, and
 * scripted replies are matched against it.
 */
#include "support/fake_gemini.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace quorvex_test {
namespace {

// A held or delayed reply occupies its server thread until it is answered, so this bounds how many
// can be pending while others are still served.
constexpr std::size_t kServerThreads = 32;

struct KindRow {
  RequestKind kind;
  std::string_view name;
  // How the system text of a request of this kind starts; a listing has none.
  std::string_view system_start;
};
// Used both to translate names and to classify requests. kind() takes the first row whose start
// fits, so no start may be a prefix of a later row's.
constexpr std::array kKinds{
    KindRow{RequestKind::key_test, "key_test", "You are a connectivity check."},
    KindRow{RequestKind::evaluation, "evaluation", "You are Quorvex's device-health assistant"},
    KindRow{RequestKind::lookup, "lookup", "You are Quorvex's log-issue assistant"},
    KindRow{RequestKind::triage, "triage", "You assess a single laptop log issue"},
    KindRow{RequestKind::group_summary, "group_summary", "You summarize the health of ONE app/service"},
    KindRow{RequestKind::listing, "listing", ""},
};
constexpr std::string_view kAnyName = "any";
constexpr std::string_view kTitleLine = "\nTitle: ";

// Folds only the letters A to Z, independent of the process locale.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads the first part only and gives "" when the expected structure is absent, so classification
// falls through to no kind.
std::string part_text(const nlohmann::json& holder) {
  if (!holder.is_object() || !holder.contains("parts")) return "";
  const auto& parts = holder["parts"];
  if (!parts.is_array() || parts.empty() || !parts[0].contains("text")) return "";
  return parts[0]["text"].get<std::string>();
}

}  // namespace

std::string_view kind_name(RequestKind kind) {
  for (const auto& row : kKinds) {
    if (row.kind == kind) return row.name;
  }
  return "";
}

// An unknown name returns false and leaves `kind` as it was. "any" succeeds with an empty kind, so
// callers must check the return value to tell the two apart.
bool kind_from_name(std::string_view name, std::optional<RequestKind>& kind) {
  if (name == kAnyName) {
    kind.reset();
    return true;
  }
  for (const auto& row : kKinds) {
    if (row.name != name) continue;
    kind = row.kind;
    return true;
  }
  return false;
}

FakeReply FakeReply::text(std::string_view reply_text, std::uint32_t prompt_tokens, std::uint32_t output_tokens) {
  nlohmann::json body;
  body["candidates"] = nlohmann::json::array(
      {{{"content", {{"parts", nlohmann::json::array({{{"text", std::string(reply_text)}}})}, {"role", "model"}}}}});
  // The total is the sum of the two counts: the default 100 and 20 give 120.
  body["usageMetadata"] = {{"promptTokenCount", prompt_tokens},
                           {"candidatesTokenCount", output_tokens},
                           {"totalTokenCount", prompt_tokens + output_tokens}};
  return json(200, body);
}

FakeReply FakeReply::json(int status, const nlohmann::json& body) {
  FakeReply reply;
  reply.status = status;
  reply.body = body.dump();
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (same_name(entry.first, name)) return true;
  }
  return false;
}

// With exceptions turned off, a malformed body gives a discarded value. It is not an object, so
// user_text() and system_text() return "" for it.
nlohmann::json RecordedRequest::json_body() const { return nlohmann::json::parse(body, nullptr, false); }

std::string RecordedRequest::user_text() const {
  const auto parsed = json_body();
  if (!parsed.is_object() || !parsed.contains("contents") || parsed["contents"].empty()) return "";
  return part_text(parsed["contents"][0]);
}

std::string RecordedRequest::system_text() const {
  const auto parsed = json_body();
  if (!parsed.is_object() || !parsed.contains("systemInstruction")) return "";
  return part_text(parsed["systemInstruction"]);
}

std::optional<RequestKind> RecordedRequest::kind() const {
  // The method decides before the body is looked at, so a GET is a listing whatever it carries.
  if (method == "GET") return RequestKind::listing;
  const std::string system = system_text();
  for (const auto& row : kKinds) {
    // The listing row has an empty start, which every text begins with; without the emptiness
    // check any unrecognised request would become a listing.
    if (!row.system_start.empty() && system.starts_with(row.system_start)) return row.kind;
  }
  return std::nullopt;
}

std::string RecordedRequest::issue_title() const {
  const auto kind_here = kind();
  // A request of no kind differs from both values too, so it also returns "".
  if (kind_here != RequestKind::triage && kind_here != RequestKind::lookup) return "";
  const std::string user = user_text();
  const auto start = user.find(kTitleLine);
  if (start == std::string::npos) return "";
  const auto title = start + kTitleLine.size();
  // For "Check\nTitle: Disk full\nUnit: x" the marker is found at 5, the title starts at 13 and
  // the next line break is at 22, giving the 9 characters "Disk full". With no later line break
  // the length is huge and substr stops at the end of the text.
  return user.substr(title, user.find('\n', title) - title);
}

// An entry without a kind takes any request, listings included, and its title is not looked at.
// Titles are compared exactly, letter case included.
bool Answers::matches(const RecordedRequest& request) const {
  if (!kind) return true;
  if (request.kind() != kind) return false;
  return issue_title.empty() || request.issue_title() == issue_title;
}

// Returns only once the server accepts requests, so port() and base_url() can be used straight
// away.
FakeGemini::FakeGemini() : server_(std::make_unique<httplib::Server>()) {
  default_reply_ = FakeReply::text("OK");
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    std::vector<std::pair<std::string, std::string>> headers(request.headers.begin(), request.headers.end());
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> reply_headers;
    handle(request.method, request.target, std::move(headers), request.body, status, body, reply_headers);
    response.status = status;
    std::string content_type = "text/plain";
    for (const auto& [name, value] : reply_headers) {
      // The content type is passed to set_content() below instead of being set as a header here. A
      // reply that names none goes out as text/plain.
      if (same_name(name, "Content-Type")) {
        content_type = value;
        continue;
      }
      response.set_header(name, value);
    }
    response.set_content(body, content_type);
  };
  // Room for every request a test holds at once, and one more beside them.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Binding happens here and not on the server thread, so the port chosen by the system is known,
  // and a failure can be thrown, before any thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake Gemini could not bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the loop runs, so the destructor could hang.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGemini::~FakeGemini() {
  {
    // Held handlers must be woken before the join: the server loop ends only after its workers
    // finish, and a worker waiting for release() would never do so.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeGemini::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Overwrites any earlier value, and the destructor does not restore it.
void FakeGemini::use_as_endpoint() const { ::setenv("QUORVEX_GEMINI_BASE_URL", base_url().c_str(), 1); }

void FakeGemini::push(FakeReply reply) { push(Answers::any(), std::move(reply)); }

void FakeGemini::push(Answers answers, FakeReply reply) {
  const std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(answers), std::move(reply));
}

void FakeGemini::set_default(FakeReply reply) {
  const std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void FakeGemini::set_listing_reply(FakeReply reply) {
  const std::lock_guard lock(mutex_);
  listing_reply_ = std::move(reply);
}

std::vector<RecordedRequest> FakeGemini::requests() const {
  const std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> FakeGemini::requests(RequestKind kind) const {
  std::vector<RecordedRequest> of_kind;
  // Works on the copy requests() returns, so moving entries out leaves the log intact and the
  // bodies are parsed without holding the mutex.
  for (auto& request : requests()) {
    if (request.kind() == kind) of_kind.push_back(std::move(request));
  }
  return of_kind;
}

std::size_t FakeGemini::request_count() const {
  const std::lock_guard lock(mutex_);
  return log_.size();
}

// Counts all requests since construction, not since this call. A held request counts as soon as it
// has arrived, so a test can wait for it and then call release().
bool FakeGemini::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void FakeGemini::release() {
  {
    const std::lock_guard lock(mutex_);
    // Releases are counted, not just signalled, so one made before its held reply is reached is
    // not lost: that reply then goes out at once.
    ++releases_;
  }
  changed_.notify_all();
}

void FakeGemini::handle(const std::string& method, const std::string& target,
                        std::vector<std::pair<std::string, std::string>> headers, std::string body, int& status,
                        std::string& reply_body, std::vector<std::pair<std::string, std::string>>& reply_headers) {
  FakeReply reply;
  {
    std::unique_lock lock(mutex_);
    // The reference points into log_, which may reallocate when another request arrives. It is
    // used only for matching, before the wait below lets go of the mutex.
    const auto& request = log_.emplace_back(RecordedRequest{method, target, std::move(headers), std::move(body)});
    const auto answers = [&](const auto& entry) { return entry.first.matches(request); };
    // A listing with its own reply skips the script, so it uses up no pushed entry.
    if (method == "GET" && listing_reply_) {
      reply = *listing_reply_;
    } else if (const auto scripted = std::find_if(script_.begin(), script_.end(), answers); scripted != script_.end()) {
      // Taking the first entry that fits, not the front one, lets entries meant for other requests
      // stay queued in their order. Each entry is used once.
      reply = std::move(scripted->second);
      script_.erase(scripted);
    } else {
      reply = default_reply_;
    }
    // The mutex is still held, so a waiter sees the new count only after the reply has been chosen
    // and, for a held one, its ticket drawn.
    changed_.notify_all();
    if (reply.hold) {
      // Tickets pair holds with releases in order: the first hold draws 0 and goes once releases_
      // is 1, the second draws 1 and needs 2.
      const std::uint64_t ticket = holds_started_++;
      changed_.wait(lock, [&] { return stopping_ || releases_ > ticket; });
    }
  }
  // Slept without the mutex, so other requests are served meanwhile. For a held reply the delay
  // starts after its release.
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  status = reply.status;
  reply_body = std::move(reply.body);
  reply_headers = std::move(reply.headers);
}

}  // namespace quorvex_test
