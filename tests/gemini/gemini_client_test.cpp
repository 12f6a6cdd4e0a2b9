/*
 * Drives the Gemini client through real HTTP exchanges with an in-process fake service, then
 * checks the fake's own routing of replies. A typical test pushes scripted replies, calls
 * generate, test_key or list_models through to(fake), and compares both the result and the
 * requests the fake recorded. A pushed reply is used once, so a test that tries two operations on
 * the same reply pushes it twice; with nothing left, the fake gives its default answer. Prices,
 * key masking and the endpoint override are checked as plain function calls. A LogCapture has to
 * exist before the call whose events it is to hold.
 */
#include "core/json.hpp"
#include "core/text.hpp"
#include "gemini/client.hpp"
#include "gemini/prompts.hpp"
#include "support/fake_gemini.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace quorvex_lib::gemini {
namespace {

using quorvex_test::Answers;
using quorvex_test::FakeGemini;
using quorvex_test::FakeReply;
using quorvex_test::RequestKind;
using namespace std::chrono_literals;

// Travels in the x-goog-api-key header; the masking test later searches errors and log events for
// exactly this text.
constexpr std::string_view kKey = "AIzaSyTESTKEY-0123456789";
// A line break, the three UTF-8 bytes of an ellipsis and eleven ASCII characters: 15 bytes in all.
// The client appends it after cutting, so a system text cut to 22,000 bytes is sent as 22,015, the
// figure the budget below is worked out from.
const std::string kMarker = "\n\xE2\x80\xA6[truncated]";

Connection to(const FakeGemini& fake) {
  // Explicit limits keep a hung exchange from stalling the whole run. Tests that need a shorter
  // limit change the returned copy.
  Connection connection;
  connection.base_url = fake.base_url();
  connection.connect_timeout = 2s;
  connection.total_timeout = 10s;
  return connection;
}

// A port that was just free: nothing listens on it.
int closed_port() {
  // Lets the kernel choose a port by binding to port 0, reads the choice back, then closes the
  // socket so that a connection to that port is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation matters here: it leaves sin_port at 0, which asks bind for any free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname reads this as the buffer's size and writes the address's real length back, so it
  // has to be set beforehand.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port sits in the structure in network byte order and has to be turned back before it goes
  // into a URL.
  return ntohs(address.sin_port);
}

// Key and model are passed with blanks around them and the reply comes padded too, so one exchange
// shows that all three are trimmed.
TEST(GeminiGenerate, SendsOneRequestOfTheExpectedShape) {
  FakeGemini fake;
  fake.push(FakeReply::text("  All good.  ", 1200, 300));
  quorvex_test::LogCapture capture;
  const auto reply = generate(to(fake), "  " + std::string(kKey) + "\t", " gemini-2.5-flash ", "SYS", "USER");
  ASSERT_TRUE(reply) << reply.error().chain();

  ASSERT_EQ(fake.request_count(), 1u);
  const auto request = fake.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1beta/models/gemini-2.5-flash:generateContent");
  EXPECT_EQ(request.header("x-goog-api-key"), kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // Compared byte for byte, so the order of the members, the lack of spaces and the way 0.3 is
  // written are all part of what is checked. A change that only reorders members fails here.
  EXPECT_EQ(request.body, R"({"contents":[{"parts":[{"text":"USER"}],"role":"user"}],)"
                          R"("generationConfig":{"maxOutputTokens":3072,"temperature":0.3},)"
                          R"("systemInstruction":{"parts":[{"text":"SYS"}]}})");

  EXPECT_EQ(reply->text, "All good.");
  EXPECT_EQ(reply->usage.prompt_tokens, 1200u);
  EXPECT_EQ(reply->usage.output_tokens, 300u);
  EXPECT_EQ(reply->usage.total_tokens, 1500u);
  EXPECT_EQ(reply->usage.model, "gemini-2.5-flash");
  EXPECT_EQ(reply->usage.input_rate_per_m, 0.3);
  EXPECT_EQ(reply->usage.output_rate_per_m, 2.5);
  // 1,200 tokens at 0.3 per million cost 0.00036 and 300 at 2.5 cost 0.00075, together 0.00111.
  // This comparison allows for a few units in the last place.
  EXPECT_DOUBLE_EQ(*reply->usage.estimated_cost_usd, 1200 / 1e6 * 0.3 + 300 / 1e6 * 2.5);
  // The written form is stricter than the comparison above: the cost has to print as
  // 0.0011099999999999999, so arithmetic done in another order that shifts the last bit would fail
  // here alone.
  EXPECT_EQ(json::dump(to_json(*reply)),
            R"({"text":"All good.","usage":{"prompt_tokens":1200,"output_tokens":300,"total_tokens":1500,)"
            R"("input_rate_per_m":0.3,"output_rate_per_m":2.5,"estimated_cost_usd":0.0011099999999999999,)"
            R"("model":"gemini-2.5-flash"}})");

  // The events are checked for sizes rather than texts: "SYS" counts as 3 and "USER" as 4.
  const auto* sent = capture.find("Gemini request");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->target, "quorvex_lib::gemini");
  EXPECT_EQ(sent->text("model"), "gemini-2.5-flash");
  EXPECT_EQ(sent->integer("system_chars"), 3);
  EXPECT_EQ(sent->integer("user_chars"), 4);
  const auto* answered = capture.find("Gemini response ok");
  ASSERT_NE(answered, nullptr);
  EXPECT_EQ(answered->integer("status"), 200);
  // Nine is the length of "All good." after trimming; the padded text the fake sent has 13
  // characters.
  EXPECT_EQ(answered->integer("reply_chars"), 9);
  EXPECT_EQ(answered->integer("prompt_tokens"), 1200);
  EXPECT_EQ(answered->integer("output_tokens"), 300);
}

// An HTTP client may announce a large body with "Expect: 100-continue" and hold it back until the
// server agrees, which costs a wait when the server doesn't answer that header.
TEST(GeminiGenerate, LargePromptIsSentWithoutWaitingForContinue) {
  FakeGemini fake;
  // 100,000 bytes stay under the 109,997 left beside a three-byte system text, so the prompt has
  // to arrive uncut.
  const auto reply = generate(to(fake), kKey, "", "SYS", std::string(100'000, 'u'));
  ASSERT_TRUE(reply) << reply.error().chain();
  const auto request = fake.requests().front();
  EXPECT_FALSE(request.has_header("Expect")) << request.header("Expect");
  EXPECT_EQ(request.user_text().size(), 100'000u);
}

TEST(GeminiGenerate, BlankModelUsesTheDefaultAndUnknownModelHasNoPrice) {
  FakeGemini fake;
  // Blanks and a tab trim down to nothing, which selects the default model just as an empty name
  // does.
  const auto defaulted = generate(to(fake), kKey, " \t ", "s", "u");
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(fake.requests().back().target, "/v1beta/models/gemini-3.5-flash:generateContent");
  EXPECT_EQ(defaulted->usage.model, "gemini-3.5-flash");
  EXPECT_EQ(defaulted->usage.input_rate_per_m, 1.5);

  const auto unpriced = generate(to(fake), kKey, "gemini-1.5-pro", "s", "u");
  ASSERT_TRUE(unpriced);
  EXPECT_FALSE(unpriced->usage.input_rate_per_m);
  EXPECT_FALSE(unpriced->usage.estimated_cost_usd);
  // A model without a price writes its rates and cost as null, not as zero and not left out. The
  // counts of 100 and 20 come from the fake's default reply, since nothing was pushed.
  EXPECT_EQ(json::dump(to_json(unpriced->usage)),
            R"({"prompt_tokens":100,"output_tokens":20,"total_tokens":120,"input_rate_per_m":null,)"
            R"("output_rate_per_m":null,"estimated_cost_usd":null,"model":"gemini-1.5-pro"})");
}

TEST(GeminiGenerate, UnusableKeysSendNothing) {
  FakeGemini fake;
  struct Case {
    std::string key;
    const char* error;
  };
  // Blanks at the ends are trimmed first, the no-break space included, so the second key counts as
  // empty. Control characters left inside are refused, because a line break in a header value
  // would begin another header. The key with a NUL needs its length of 7 given: built from the
  // bare literal, the string would end at "abc".
  const Case cases[] = {
      {"", "Gemini API key is empty"},
      {" \t\n\u00a0", "Gemini API key is empty"},
      {"abc\r\nX-Other: 1", "Gemini API key contains invalid characters"},
      {std::string("abc\0def", 7), "Gemini API key contains invalid characters"},
      {"abc\x7f", "Gemini API key contains invalid characters"},
  };
  // The three operations have to refuse a key with the same text, so each is tried with every
  // case.
  for (const auto& c : cases) {
    const auto reply = generate(to(fake), c.key, "", "s", "u");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().to_string(), c.error);
    const auto key_test = test_key(to(fake), c.key, "");
    ASSERT_FALSE(key_test);
    EXPECT_EQ(key_test.error().to_string(), c.error);
    const auto models = list_models(to(fake), c.key);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().to_string(), c.error);
  }
  // Checked once after the loop: had a single one of the calls above got as far as the network,
  // the count would not be zero.
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(GeminiGenerate, ModelNameStaysOnePathSegment) {
  FakeGemini fake;
  struct Case {
    const char* model;
    const char* target;
  };
  // Letters, digits and "-", ".", "_", "~" stay as they are and the rest becomes percent escapes.
  // An unescaped "?" or "#" would end the path early, and the slashes of "../../v1/x" would let
  // the name climb out of the models folder. The "models/" prefix is escaped as well, not
  // stripped, although the price lookup further down does strip it.
  const Case cases[] = {
      {"models/gemini-2.5-pro", "/v1beta/models/models%2Fgemini-2.5-pro:generateContent"},
      {"a?b=c", "/v1beta/models/a%3Fb%3Dc:generateContent"},
      {"x#frag", "/v1beta/models/x%23frag:generateContent"},
      {"two words", "/v1beta/models/two%20words:generateContent"},
      {"../../v1/x", "/v1beta/models/..%2F..%2Fv1%2Fx:generateContent"},
      {"gemini-2.5-flash_exp.1~", "/v1beta/models/gemini-2.5-flash_exp.1~:generateContent"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(generate(to(fake), kKey, c.model, "s", "u"));
    EXPECT_EQ(fake.requests().back().target, c.target);
  }
}

// The system text may hold 22,000 bytes, and the user text gets what the system text, as sent,
// leaves of 110,000. Lengths are in bytes, but a cut moves back to the start of a character it
// would split.
TEST(GeminiGenerate, CutsLongTextsOnCharacterBoundaries) {
  const std::string e_acute = "\xC3\xA9";  // two bytes
  struct Case {
    const char* name;
    std::string system;
    std::string user;
    std::string sent_system;
    std::string sent_user;
  };
  // The system text cut in these cases is sent as 22,015 bytes with its marker, which leaves
  // 87,985 for the user text. The user text's own marker is not charged to that budget, so both
  // together can reach 110,015 bytes.
  const std::string user_at_budget(110'000 - 22'015, 'u');
  // Beside "abc" the user budget is 109,997. With 109,996 bytes and a two-byte character the cut
  // would fall in the middle of that character, so 109,996 remain. With 109,995 bytes before a
  // three-byte character it would fall after the second of its bytes, so the cut goes back two
  // bytes to 109,995.
  const Case cases[] = {
      {"system at its limit", std::string(22'000, 's'), "u", std::string(22'000, 's'), "u"},
      {"system one byte over", std::string(22'001, 's'), "u", std::string(22'000, 's') + kMarker, "u"},
      {"system cut inside a character", std::string(21'999, 's') + e_acute, "u", std::string(21'999, 's') + kMarker,
       "u"},
      {"user at the budget left by a cut system", std::string(22'001, 's'), user_at_budget,
       std::string(22'000, 's') + kMarker, user_at_budget},
      {"user one byte over that budget", std::string(22'001, 's'), user_at_budget + "v",
       std::string(22'000, 's') + kMarker, user_at_budget + kMarker},
      {"user at the budget of a short system", "abc", std::string(109'997, 'u'), "abc", std::string(109'997, 'u')},
      {"user cut inside a character", "abc", std::string(109'996, 'u') + e_acute, "abc",
       std::string(109'996, 'u') + kMarker},
      {"user cut inside a three-byte character", "abc", std::string(109'995, 'u') + "\xE2\x82\xAC" + "tail", "abc",
       std::string(109'995, 'u') + kMarker},
  };
  FakeGemini fake;
  for (const auto& c : cases) {
    ASSERT_TRUE(generate(to(fake), kKey, "", c.system, c.user)) << c.name;
    const auto request = fake.requests().back();
    EXPECT_EQ(request.system_text(), c.sent_system) << c.name;
    EXPECT_EQ(request.user_text(), c.sent_user) << c.name;
  }
}

// Feeds whole reply bodies to generate, from well formed to wrongly typed, and checks the text and
// the three counts drawn from each.
TEST(GeminiGenerate, ReadsReplyTextAndTokenCounts) {
  struct Case {
    const char* name;
    nlohmann::json body;
    std::string text;  // "" means the call fails with "Gemini returned no text"
    std::uint32_t prompt, output, total;
  };
  // The brace depth decides the shape: nlohmann::json takes a list of pairs that start with a
  // string as an object, so the extra level is what makes "candidates" an array holding one
  // object.
  const auto parts = [](nlohmann::json list) {
    return nlohmann::json{{"candidates", {{{"content", {{"parts", list}}}}}}};
  };
  auto with_usage = [](nlohmann::json body, nlohmann::json usage) {
    body["usageMetadata"] = usage;
    return body;
  };
  // The first case joins "  first" and "second  \n" and trims only the outer ends; the part
  // without text and the one whose text is a number add nothing, not even a line break. In the
  // saturating case 5,000,000,000 stops at 4,294,967,295, and the missing total, a sum of two such
  // values, stops there too instead of wrapping round.
  const Case cases[] = {
      {"parts joined by line breaks, text-less parts ignored",
       parts({{{"text", "  first"}}, {{"inlineData", "x"}}, {{"text", 5}}, {{"text", "second  \n"}}}), "first\nsecond",
       0, 0, 0},
      {"total missing is the sum",
       with_usage(parts({{{"text", "x"}}}), {{"promptTokenCount", 7}, {"candidatesTokenCount", 5}}), "x", 7, 5, 12},
      {"counts of another kind read as zero",
       with_usage(parts({{{"text", "x"}}}),
                  {{"promptTokenCount", -3}, {"candidatesTokenCount", "9"}, {"totalTokenCount", 1.5}}),
       "x", 0, 0, 0},
      {"counts saturate at 32 bits",
       with_usage(parts({{{"text", "x"}}}),
                  {{"promptTokenCount", 5'000'000'000ULL}, {"candidatesTokenCount", 4'294'967'295ULL}}),
       "x", 4'294'967'295u, 4'294'967'295u, 4'294'967'295u},
      {"only blank text", parts({{{"text", " \n "}}}), "", 0, 0, 0},
      {"parts not an array", parts("text"), "", 0, 0, 0},
      {"no candidates", {{"candidates", nlohmann::json::array()}}, "", 0, 0, 0},
      {"answer not an object", nlohmann::json::array({1, 2}), "", 0, 0, 0},
  };
  FakeGemini fake;
  for (const auto& c : cases) {
    fake.push(FakeReply::json(200, c.body));
    const auto reply = generate(to(fake), kKey, "gemini-2.5-pro", "s", "u");
    // The token columns of these cases are not looked at, as a failed call has no usage to
    // compare.
    if (c.text.empty()) {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error().to_string(), "Gemini returned no text") << c.name;
      continue;
    }
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().chain();
    EXPECT_EQ(reply->text, c.text) << c.name;
    EXPECT_EQ(reply->usage.prompt_tokens, c.prompt) << c.name;
    EXPECT_EQ(reply->usage.output_tokens, c.output) << c.name;
    EXPECT_EQ(reply->usage.total_tokens, c.total) << c.name;
  }
}

// One scripted reply with the text each operation has to give for it. The two differ only where
// the body itself can't be read, since each operation names its own parse step.
struct RefusalCase {
  const char* name;
  FakeReply reply;
  const char* generate_error;
  const char* models_error;
};

std::vector<RefusalCase> refusal_cases() {
  const nlohmann::json message{{"error", {{"message", "API key not valid"}, {"code", 400}}}};
  // Built by hand because FakeReply::json would send a valid JSON body, and these replies need one
  // that is not JSON or is empty.
  FakeReply plain_500;
  plain_500.status = 500;
  plain_500.body = "<html>oops</html>";
  FakeReply empty_302;
  empty_302.status = 302;
  FakeReply not_json_200;
  not_json_200.body = "not json";
  // Status and body both take part in the choice. An unreadable body under 500 still gives the
  // status text, but under 200 or 302 it gives the parse error, while a readable body under 302
  // gives the status text again. 429 has a fixed text and ignores the service's message; 401 and
  // 403 share their wording.
  return {
      {"400 with message", FakeReply::json(400, message), "Gemini rejected the request (400): API key not valid",
       "Gemini rejected the request (400): API key not valid"},
      {"401 without message", FakeReply::json(401, nlohmann::json::object()),
       "Gemini API key invalid or blocked (401): request failed",
       "Gemini API key invalid or blocked (401): request failed"},
      {"403 with message", FakeReply::json(403, message), "Gemini API key invalid or blocked (403): API key not valid",
       "Gemini API key invalid or blocked (403): API key not valid"},
      {"429 whatever the body", FakeReply::json(429, message), "Gemini rate limit hit \xE2\x80\x94 try again shortly.",
       "Gemini rate limit hit \xE2\x80\x94 try again shortly."},
      {"500 not JSON", plain_500, "Gemini error (500): request failed", "Gemini error (500): request failed"},
      {"302 with an empty object", FakeReply::json(302, nlohmann::json::object()), "Gemini error (302): request failed",
       "Gemini error (302): request failed"},
      {"302 with an empty body", empty_302, "parse Gemini JSON", "parse Gemini models JSON"},
      {"200 not JSON", not_json_200, "parse Gemini JSON", "parse Gemini models JSON"},
  };
}

TEST(GeminiErrors, RefusedRequestsMapToTheirTexts) {
  for (const auto& c : refusal_cases()) {
    FakeGemini fake;
    // Once for generate and once for list_models: each request uses up one reply, and without the
    // second push the listing would get the fake's default.
    fake.push(c.reply);
    fake.push(c.reply);
    const auto reply = generate(to(fake), kKey, "", "s", "u");
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().to_string(), c.generate_error) << c.name;
    const auto models = list_models(to(fake), kKey);
    ASSERT_FALSE(models) << c.name;
    EXPECT_EQ(models.error().to_string(), c.models_error) << c.name;
  }
}

// The parser quotes the bytes it stopped at; those that are not UTF-8 are
// replaced before the text leaves the client.
TEST(GeminiErrors, AReplyThatIsNotUtf8GivesAnErrorThatIs) {
  FakeGemini fake;
  FakeReply invalid;
  // The bytes FF and FE occur nowhere in valid UTF-8, so the parser has to stop inside this
  // string.
  invalid.body = "{\"candidates\":\"\xFF\xFE\"}";
  fake.push(invalid);
  fake.push(invalid);
  const auto reply = generate(to(fake), kKey, "", "s", "u");
  ASSERT_FALSE(reply);
  const auto models = list_models(to(fake), kKey);
  ASSERT_FALSE(models);
  // The whole chain is examined, as to_string gives only the outermost text and the quoted bytes
  // sit in the cause beneath it.
  for (const std::string& chain : {reply.error().chain(), models.error().chain()}) {
    EXPECT_TRUE(quorvex_lib::text::is_valid_utf8(chain)) << chain;
    // Finding U+FFFD proves that the bad bytes reached the message and were replaced, rather than
    // the quotation having been dropped.
    EXPECT_NE(chain.find("\xEF\xBF\xBD"), std::string::npos) << chain;
  }
}

TEST(GeminiErrors, RedirectIsNotFollowed) {
  // The target of the redirect. Its request count shows at the end whether anything, the key
  // header included, was passed on to another host.
  FakeGemini elsewhere;
  FakeGemini fake;
  FakeReply redirect = FakeReply::json(302, nlohmann::json::object());
  redirect.headers.emplace_back("Location", elsewhere.base_url() + "/steal");
  fake.push(redirect);
  fake.push(redirect);
  quorvex_test::LogCapture capture;
  EXPECT_EQ(generate(to(fake), kKey, "", "s", "u").error().to_string(), "Gemini error (302): request failed");
  ASSERT_TRUE(capture.contains("Gemini request returned error status"));
  EXPECT_EQ(capture.find("Gemini request returned error status")->integer("status"), 302);
  EXPECT_EQ(list_models(to(fake), kKey).error().to_string(), "Gemini error (302): request failed");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// Covers a refused connection first, then a service that accepts but answers too late.
TEST(GeminiErrors, TransportFailures) {
  Connection closed;
  closed.base_url = "http://127.0.0.1:" + std::to_string(closed_port());
  closed.connect_timeout = 2s;
  closed.total_timeout = 5s;
  quorvex_test::LogCapture capture;
  const auto reply = generate(closed, kKey, "", "s", "u");
  ASSERT_FALSE(reply);
  const auto* transport = capture.find("Gemini request transport error");
  ASSERT_NE(transport, nullptr);
  // The logged detail and the returned error have to agree: the error is the logged text behind a
  // fixed prefix.
  EXPECT_EQ("Gemini request failed: " + transport->text("error").value_or(""), reply.error().to_string());
  EXPECT_TRUE(reply.error().to_string().starts_with("Gemini request failed: ")) << reply.error().to_string();
  EXPECT_FALSE(test_key(closed, kKey, "").has_value());
  const auto models = list_models(closed, kKey);
  ASSERT_FALSE(models);
  // Listing has a prefix of its own, so a failure tells which operation met it.
  EXPECT_TRUE(models.error().to_string().starts_with("Gemini models request failed: ")) << models.error().to_string();

  FakeGemini slow;
  FakeReply late = FakeReply::text("late");
  // The connection itself succeeds at once, so the 100 ms total limit set below, not the connect
  // limit, has to end a wait of 600 ms.
  late.delay = 600ms;
  slow.push(late);
  Connection impatient = to(slow);
  impatient.total_timeout = 100ms;
  const auto timed_out = generate(impatient, kKey, "", "s", "u");
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().to_string().starts_with("Gemini request failed: ")) << timed_out.error().to_string();
}

TEST(GeminiErrors, OversizedAnswersAreRefused) {
  FakeGemini fake;
  FakeReply huge;
  // 16 MiB is 16,777,216 bytes, and this body has one more. It is all blanks, which would
  // otherwise end in a parse error, so the expected text shows that the size was what stopped it.
  huge.body = std::string((std::size_t{16} << 20) + 1, ' ');
  fake.push(huge);
  fake.push(huge);
  EXPECT_EQ(generate(to(fake), kKey, "", "s", "u").error().to_string(),
            "Gemini request failed: response larger than 16 MiB");
  EXPECT_EQ(list_models(to(fake), kKey).error().to_string(),
            "Gemini models request failed: response larger than 16 MiB");
}

// `depth` values each inside the last: "[[…]]" or {"a":{"a":…}}, with
// `innermost` at the bottom.
std::string nested(std::size_t depth, std::string_view open, std::string_view close, std::string_view innermost) {
  // With depth 2, the opening {"a":, the closing } and "1" at the bottom this gives {"a":{"a":1}}.
  std::string body;
  // The final length is known beforehand, so the body, up to 2,000,000 bytes for the array case,
  // is built without being moved as it grows.
  body.reserve(depth * (open.size() + close.size()) + innermost.size());
  for (std::size_t i = 0; i < depth; ++i) body += open;
  body += innermost;
  for (std::size_t i = 0; i < depth; ++i) body += close;
  return body;
}

// A body nested far deeper than any stack is read and dropped, never
// copied, so that a refusal gives its usual text and an answer its usual
// "no text", whichever operation met it.
TEST(GeminiErrors, RepliesNestedBeyondAnyStackGiveTheirUsualTexts) {
  const std::string deep_objects = nested(100'000, "{\"a\":", "}", "1");
  const std::string deep_arrays = nested(1'000'000, "[", "]", "");
  // The readable message stands beside the nested details: it still has to be found and quoted
  // although its neighbour is too deep to copy.
  const std::string deep_details =
      R"({"error":{"message":"backend down","details":)" + nested(100'000, "[", "]", "") + "}}";
  struct Case {
    const char* name;
    int status;
    // A reference, to avoid copying these large texts for each case; the strings above have to
    // outlive the table.
    const std::string& body;
    const char* generate_error;
    const char* models_error;  // nullptr: the listing succeeds, empty
  };
  const Case cases[] = {
      {"500 of nested objects", 500, deep_objects, "Gemini error (500): request failed",
       "Gemini error (500): request failed"},
      {"400 whose details nest", 400, deep_details, "Gemini rejected the request (400): backend down",
       "Gemini rejected the request (400): backend down"},
      {"302 of nested objects", 302, deep_objects, "Gemini error (302): request failed",
       "Gemini error (302): request failed"},
      {"200 of nested arrays", 200, deep_arrays, "Gemini returned no text", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGemini fake;
    FakeReply reply;
    reply.status = c.status;
    reply.body = c.body;
    fake.push(reply);
    fake.push(reply);
    const auto generated = generate(to(fake), kKey, "", "s", "u");
    ASSERT_FALSE(generated);
    EXPECT_EQ(generated.error().to_string(), c.generate_error);
    const auto models = list_models(to(fake), kKey);
    // An array at the top has no "models" member, which the listing takes as an empty page and a
    // success, while generate finds no text in the same body and fails.
    if (c.models_error == nullptr) {
      ASSERT_TRUE(models) << models.error().chain();
      EXPECT_TRUE(models->empty());
      continue;
    }
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().to_string(), c.models_error);
  }
}

TEST(GeminiKeyTest, AnyReplyCountsAndUsesTheConnectivityTexts) {
  FakeGemini fake;
  // The reply disobeys the instruction to answer exactly "OK" and still passes: a key is proved by
  // getting any text back, not by its wording.
  fake.push(FakeReply::text("I am not saying OK"));
  ASSERT_TRUE(test_key(to(fake), kKey, "gemini-2.5-flash"));
  const auto request = fake.requests().front();
  EXPECT_EQ(request.system_text(), "You are a connectivity check. Reply with exactly: OK");
  EXPECT_EQ(request.user_text(), "Ping");
  EXPECT_EQ(request.target, "/v1beta/models/gemini-2.5-flash:generateContent");

  fake.push(FakeReply::json(401, nlohmann::json::object()));
  // Started only now, so the event found below belongs to the refused key test and not to the
  // successful one before it.
  quorvex_test::LogCapture capture;
  EXPECT_EQ(test_key(to(fake), kKey, "").error().to_string(),
            "Gemini API key invalid or blocked (401): request failed");
  ASSERT_TRUE(capture.contains("Gemini request failed"));
  EXPECT_EQ(capture.find("Gemini request failed")->integer("code"), 401);
}

TEST(GeminiPrices, FirstMatchingPrefixWins) {
  struct Case {
    const char* model;
    std::optional<double> input, output;
  };
  // Order decides where one prefix begins another: "gemini-2.5-flash-lite" has to be tried before
  // "gemini-2.5-flash", or the lite model would be priced at 0.3 instead of 0.1.
  // "gemini-3.5-flash-lite" gets the price of "gemini-3.5-flash". Blanks and repeated "models/"
  // prefixes are dropped before matching, but case counts, so the name in capitals has no price.
  const Case cases[] = {
      {"gemini-3.5-flash", 1.5, 9.0},
      {"gemini-3.5-flash-lite", 1.5, 9.0},
      {"gemini-3.1-flash-lite-preview", 0.25, 1.5},
      {"gemini-3.1-pro", 2.0, 12.0},
      {"gemini-3-flash-preview", 0.5, 3.0},
      {"gemini-2.5-flash-lite-001", 0.1, 0.4},
      {"gemini-2.5-flash", 0.3, 2.5},
      {"models/gemini-2.5-pro", 1.25, 10.0},
      {" models/models/gemini-2.5-pro ", 1.25, 10.0},
      {"gemini-3.1-flash", std::nullopt, std::nullopt},
      {"gemini-1.5-pro", std::nullopt, std::nullopt},
      {"GEMINI-2.5-PRO", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto price = price_for_model(c.model);
    ASSERT_EQ(price.has_value(), c.input.has_value()) << c.model;
    if (!price) continue;
    EXPECT_EQ(price->input_per_m, *c.input) << c.model;
    EXPECT_EQ(price->output_per_m, *c.output) << c.model;
  }
}

// Without a display name the member is left out altogether, which lets a test see how list_models
// fills a missing one.
nlohmann::json model_entry(const std::string& name, bool generates, const char* display = nullptr) {
  nlohmann::json entry{{"name", name}};
  entry["supportedGenerationMethods"] =
      generates ? nlohmann::json{"countTokens", "generateContent"} : nlohmann::json{"embedContent"};
  if (display) entry["displayName"] = display;
  return entry;
}

nlohmann::json models_page(nlohmann::json models, const std::string& token = "") {
  nlohmann::json page{{"models", models}};
  // An empty token leaves the member out, which is how a page says it is the last.
  if (!token.empty()) page["nextPageToken"] = token;
  return page;
}

TEST(GeminiModels, PagesAreFollowedFilteredSortedAndDeduplicated) {
  FakeGemini fake;
  // Of these five entries two survive. The embedding model doesn't offer generateContent,
  // "models/" has no id left once its prefix is gone, and one entry names no methods at all. The
  // token holds "+", "/" and "=", which have to be escaped in the next request's query.
  fake.push(FakeReply::json(
      200, models_page({model_entry("models/gemini-2.5-pro", true, "Gemini 2.5 Pro"),
                        model_entry("models/text-embedding-004", false), model_entry("models/", true),
                        nlohmann::json{{"name", "models/no-methods"}}, model_entry("models/gemini-2.5-flash", true)},
                       "tok+/=1")));
  // Repeats a model under another display name, where the first copy has to win, and adds one
  // whose name lacks the "models/" prefix and is still kept.
  fake.push(FakeReply::json(
      200, models_page({model_entry("models/gemini-2.5-pro", true, "Second copy"), model_entry("aqa", true)}, "tok2")));
  // A page whose "models" is not a list adds nothing and, having no token, ends the paging without
  // an error.
  fake.push(FakeReply::json(200, nlohmann::json{{"models", "not a list"}}));
  const auto models = list_models(to(fake), kKey);
  ASSERT_TRUE(models) << models.error().chain();

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1beta/models?pageSize=200");
  EXPECT_EQ(requests[1].target, "/v1beta/models?pageSize=200&pageToken=tok%2B%2F%3D1");
  EXPECT_EQ(requests[2].target, "/v1beta/models?pageSize=200&pageToken=tok2");
  EXPECT_EQ(requests[0].header("x-goog-api-key"), kKey);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

  // Sorted by id and not by arrival: "aqa" came last and stands first. Missing names and
  // descriptions are written as empty strings.
  EXPECT_EQ(json::dump(json::array_of(*models)),
            R"([{"id":"aqa","display_name":"","description":""},)"
            R"({"id":"gemini-2.5-flash","display_name":"","description":""},)"
            R"({"id":"gemini-2.5-pro","display_name":"Gemini 2.5 Pro","description":""}])");
}

TEST(GeminiModels, PagingStopsAtARepeatedTokenOrAfterAHundredPages) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;  // one page per token; "" ends the list
    std::size_t expected_requests;
  };
  std::vector<std::string> endless;
  // 150 distinct tokens, more than the limit of 100 pages, so that only the limit can stop the
  // paging.
  for (int i = 0; i < 150; ++i) endless.push_back("page" + std::to_string(i));
  // For the tokens a, b, a, c the third page hands back "a", which has been followed already, so
  // the fourth is not asked for. Comparing with the previous token alone would miss this longer
  // loop.
  const Case cases[] = {
      {"single page", {""}, 1},
      {"same token twice", {"a", "b", "a", "c"}, 3},
      {"token handed back at once", {"a", "a"}, 2},
      {"never ending", endless, 100},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      // The names cycle through m0, m1 and m2, so however many pages are read there are at most
      // three distinct models; the last check below relies on that.
      fake.push(FakeReply::json(200, models_page({model_entry("m" + std::to_string(i % 3), true)}, c.tokens[i])));
    }
    const auto models = list_models(to(fake), kKey);
    ASSERT_TRUE(models) << c.name;
    EXPECT_EQ(fake.request_count(), c.expected_requests) << c.name;
    EXPECT_EQ(models->size(), std::min<std::size_t>(c.expected_requests, 3)) << c.name;
  }
}

// An error on the second page fails the whole call, so a caller can't take a partial list for the
// full one.
TEST(GeminiModels, AFailedLaterPageDropsEarlierPages) {
  FakeGemini fake;
  fake.push(FakeReply::json(200, models_page({model_entry("gemini-2.5-pro", true)}, "next")));
  fake.push(FakeReply::json(500, nlohmann::json{{"error", {{"message", "backend"}}}}));
  const auto models = list_models(to(fake), kKey);
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().to_string(), "Gemini error (500): backend");
}

// Held as a string so that the expected texts can be joined with "+".
const std::string kMask(kKeyMask);

TEST(GeminiKeyMask, EachExactOccurrenceOfEveryKeyIsMasked) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> keys;
    std::string masked;
  };
  // Where one key begins another, the longer has to be masked first: masking "AIza-1" in
  // "AIza-12345" would leave "2345" readable. The order of the list doesn't matter, and keys are
  // trimmed as they are before sending. A blank key has to be skipped, since an empty text would
  // match everywhere.
  const Case cases[] = {
      {"every occurrence",
       "API key not valid: AIza-1 (AIza-1)",
       {"AIza-1"},
       "API key not valid: " + kMask + " (" + kMask + ")"},
      {"two keys", "old AIza-old, new AIza-new", {"AIza-new", "AIza-old"}, "old " + kMask + ", new " + kMask},
      {"a key inside a longer one leaves none of it", "AIza-12345", {"AIza-1", "AIza-12345"}, kMask},
      {"keys trimmed as sent", "quoted AIza-1.", {"  AIza-1\n"}, "quoted " + kMask + "."},
      {"a different case is another key", "aiza-1", {"AIza-1"}, "aiza-1"},
      {"a part of the key stays", "AIza-", {"AIza-1"}, "AIza-"},
      {"blank keys mask nothing", "a b", {"", "  "}, "a b"},
      {"keys back to back", "AIza-1AIza-1", {"AIza-1"}, kMask + kMask},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_keys(c.text, c.keys), c.masked) << c.name;
}

// Whatever the service quotes of the key sent, or of another key the
// connection names, reaches no error text, log event, reply or model list.
TEST(GeminiKeyMask, TextsOfTheServiceCarryNoKeyItWasSent) {
  const std::string other = "AIzaSy-STORED-KEY-4c1b";
  const std::string quoted = "API key not valid: " + std::string(kKey) + ", nor " + other;
  const std::string masked = "API key not valid: " + kMask + ", nor " + kMask;
  FakeGemini fake;
  Connection connection = to(fake);
  // The key passed to a call is masked without being listed; any other key the service might quote
  // has to be named here.
  connection.masked_keys = {other};
  quorvex_test::LogCapture capture;
  const struct {
    const char* name;
    FakeReply reply;
    std::string error;
  } refusals[] = {
      {"400", FakeReply::json(400, {{"error", {{"message", quoted}}}}), "Gemini rejected the request (400): " + masked},
      {"401", FakeReply::json(401, {{"error", {{"message", quoted}}}}),
       "Gemini API key invalid or blocked (401): " + masked},
  };
  // Each refusal is compared by its whole chain, so a cause beneath the outer text can't carry a
  // key unnoticed.
  for (const auto& c : refusals) {
    fake.push(c.reply);
    fake.push(c.reply);
    EXPECT_EQ(generate(connection, kKey, "", "s", "u").error().chain(), c.error) << c.name;
    EXPECT_EQ(test_key(connection, kKey, "").error().chain(), c.error) << c.name;
    fake.push(c.reply);
    EXPECT_EQ(list_models(connection, kKey).error().chain(), c.error) << c.name;
  }
  // A raw control character is not allowed inside a JSON string, so parsing stops right after the
  // key and the parser's message quotes it.
  FakeReply unreadable;
  // The reader's error quotes the string it stopped in.
  unreadable.body = "{\"candidates\":\"" + std::string(kKey) + "\x01\"}";
  fake.push(unreadable);
  const auto parse_error = generate(connection, kKey, "", "s", "u");
  ASSERT_FALSE(parse_error);
  EXPECT_TRUE(parse_error.error().chain().starts_with("parse Gemini JSON: ")) << parse_error.error().chain();
  // The mask directly after the opening quote shows that the key did reach the message and was
  // replaced there.
  EXPECT_NE(parse_error.error().chain().find("'\"" + kMask), std::string::npos) << parse_error.error().chain();

  // Masking is not limited to failures: a successful reply that repeats the keys is changed as
  // well, and so are the id and display name of a listed model.
  fake.push(FakeReply::text(quoted));
  const auto reply = generate(connection, kKey, "", "s", "u");
  ASSERT_TRUE(reply) << reply.error().chain();
  EXPECT_EQ(reply->text, masked);
  fake.push(FakeReply::json(200, models_page({model_entry("models/m-" + other, true, quoted.c_str())})));
  const auto models = list_models(connection, kKey);
  ASSERT_TRUE(models) << models.error().chain();
  ASSERT_EQ(models->size(), 1u);
  EXPECT_EQ(models->front().id, "m-" + kMask);
  EXPECT_EQ(models->front().display_name, masked);

  // The capture began before the first call, so this search covers the events of all the calls
  // above, their fields as well as their messages.
  std::string seen = parse_error.error().chain();
  for (const auto& event : capture.events()) seen += event.message + event.fields_json();
  for (const std::string& key : {std::string(kKey), other}) EXPECT_EQ(seen.find(key), std::string::npos) << seen;
}

TEST(GeminiEndpoint, OverrideMustNameALoopbackHost) {
  struct Case {
    const char* url;
    const char* base;  // nullptr: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://127.10.20.30", "https://127.10.20.30"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://example.com", nullptr},
      {"https://generativelanguage.googleapis.com", nullptr},
      {"http://128.0.0.1", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://localhost.example.com", nullptr},
      {"http://user:pw@127.0.0.1:9", nullptr},
      {"http://127.0.0.1:9/prefix", nullptr},
      {"http://127.0.0.1:9?x=1", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"127.0.0.1:8080", nullptr},
      {"http://[::2]:9", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    const auto connection = connection_for_override(c.url);
    if (!c.base) {
      ASSERT_FALSE(connection) << c.url;
      EXPECT_EQ(connection.error().to_string(), "Gemini base URL override must name a loopback host") << c.url;
      continue;
    }
    ASSERT_TRUE(connection) << c.url;
    EXPECT_EQ(connection->base_url, c.base) << c.url;
  }
}

TEST(GeminiEndpoint, RefusedOverrideFailsEveryOperationBeforeAnyRequest) {
  FakeGemini fake;
  ::setenv("QUORVEX_GEMINI_BASE_URL", "http://example.com", 1);
  constexpr std::string_view kRefused = "Gemini base URL override must name a loopback host";
  // These overloads take no connection and work out the endpoint themselves. A refused override
  // has to stop them; falling back to the public service would send it the key.
  EXPECT_EQ(generate(kKey, "", "s", "u").error().to_string(), kRefused);
  EXPECT_EQ(test_key(kKey, "").error().to_string(), kRefused);
  EXPECT_EQ(list_models(kKey).error().to_string(), kRefused);

  // The same calls now succeed within the same process, which shows that the override is read
  // again and not remembered from the refusals above.
  fake.use_as_endpoint();
  EXPECT_TRUE(generate(kKey, "", "s", "u"));
  EXPECT_TRUE(list_models(kKey));
  EXPECT_EQ(fake.request_count(), 2u);
  ::unsetenv("QUORVEX_GEMINI_BASE_URL");
  // Checked only after the variable is gone, and without sending anything: this is the public
  // address used when there is no override.
  EXPECT_EQ(connection()->base_url, "https://generativelanguage.googleapis.com");
}

// The fake service gives each scripted reply to the request it names, told
// from the real requests this client sends with the real prompts: the
// programs under test send triages and listings of their own at times the
// machine decides, and those must not take a reply scripted for another.
constexpr std::string_view kRoutingModel = "gemini-2.5-flash";

// Only the title varies, because the title is what tells one triage request from another when the
// fake picks a reply.
models::Issue issue_titled(std::string title) {
  models::Issue issue;
  issue.id = "aaaaaaaa-2222-4333-8444-555555555555";
  issue.title = std::move(title);
  issue.summary = "Something happened.";
  issue.severity = models::Severity::warning;
  issue.category = models::Category::performance;
  issue.source = "threshold";
  return issue;
}

const models::Issue kBusyProcessor = issue_titled("A process is dominating the CPU");
// The title holds a two-byte middle dot, so matching a triage by title also has to work for text
// outside ASCII.
const models::Issue kLogIssue = issue_titled("Possible issue in billing \xC2\xB7 billing.log");

// What one request of a kind answers: the reply's text, or the error's.
using Send = std::function<std::string(const FakeGemini&)>;

std::string sent(const FakeGemini& fake, const Prompt& prompt) {
  const auto reply = generate(to(fake), kKey, kRoutingModel, prompt.system, prompt.user);
  return reply ? reply->text : reply.error().to_string();
}

std::string key_test(const FakeGemini& fake) {
  const auto tested = test_key(to(fake), kKey, kRoutingModel);
  // A successful key test carries no text of its own, so a fixed word stands for it and all the
  // senders can be compared as strings.
  return tested ? "verified" : tested.error().to_string();
}

std::string triage_of(const FakeGemini& fake, const models::Issue& issue) {
  return sent(fake, auto_assess_prompt(issue, {}));
}

std::string listing(const FakeGemini& fake) {
  const auto models = list_models(to(fake), kKey);
  if (!models) return models.error().to_string();
  return models->empty() ? "no models" : models->front().id;
}

FakeReply listing_of(std::string_view id) {
  // generateContent has to be among the methods, or list_models would filter the entry out and the
  // id would never show.
  return FakeReply::json(
      200,
      {{"models", {{{"name", "models/" + std::string(id)}, {"supportedGenerationMethods", {"generateContent"}}}}}});
}

TEST(FakeGeminiRouting, ATriageBetweenTheKeyTestsPushAndTheKeyTestGetsTheDefault) {
  FakeGemini fake;
  fake.push(Answers::of(RequestKind::key_test), FakeReply::json(500, nlohmann::json::object()));
  // The triage arrives first but may not take the reply reserved for the key test; it gets the
  // default "OK" and leaves the 500 waiting. The second key test below then succeeds, as the 500
  // was used up by the first.
  EXPECT_EQ(triage_of(fake, kBusyProcessor), "OK");
  EXPECT_EQ(key_test(fake), "Gemini error (500): request failed");
  EXPECT_EQ(key_test(fake), "verified");
}

TEST(FakeGeminiRouting, EachRequestTakesTheReplyPushedForItsKind) {
  struct Case {
    RequestKind kind;
    Answers answers;
    FakeReply reply;
    Send send;
    std::string answered;
  };
  // Each row holds the kind, the request its reply is reserved for, the reply, a way to send a
  // real request of that kind and the text expected back. The triage row also names its issue's
  // title, as a triage is matched by both.
  const std::vector<Case> cases = {
      {RequestKind::key_test, Answers::of(RequestKind::key_test), FakeReply::json(401, nlohmann::json::object()),
       key_test, "Gemini API key invalid or blocked (401): request failed"},
      {RequestKind::evaluation, Answers::of(RequestKind::evaluation), FakeReply::text("evaluated"),
       [](const FakeGemini& fake) { return sent(fake, system_eval_prompt({}, {kLogIssue}, {})); }, "evaluated"},
      {RequestKind::lookup, Answers::of(RequestKind::lookup), FakeReply::text("looked up"),
       [](const FakeGemini& fake) { return sent(fake, issue_lookup_prompt(kLogIssue, {})); }, "looked up"},
      {RequestKind::triage, Answers::triage_of(kLogIssue.title), FakeReply::text("log issue triaged"),
       [](const FakeGemini& fake) { return triage_of(fake, kLogIssue); }, "log issue triaged"},
      {RequestKind::group_summary, Answers::of(RequestKind::group_summary), FakeReply::text("summarised"),
       [](const FakeGemini& fake) { return sent(fake, service_summary_prompt("billing", {kLogIssue}, {})); },
       "summarised"},
      {RequestKind::listing, Answers::of(RequestKind::listing), listing_of("scripted-model"), listing,
       "scripted-model"},
  };
  FakeGemini fake;
  fake.set_default(FakeReply::text("default"));
  // Pushed in one order and asked in the other: each still finds its own.
  for (auto c = cases.rbegin(); c != cases.rend(); ++c) fake.push(c->answers, c->reply);
  // The triage of another issue is not the one the reply names.
  EXPECT_EQ(triage_of(fake, kBusyProcessor), "default");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(quorvex_test::kind_name(c.kind)));
    EXPECT_EQ(c.send(fake), c.answered);
    const auto of_kind = fake.requests(c.kind);
    // Triage counts two because the other issue's triage was sent before the loop; the latest one
    // is the request this round sent.
    ASSERT_EQ(of_kind.size(), c.kind == RequestKind::triage ? 2u : 1u);
    EXPECT_EQ(of_kind.back().kind(), c.kind);
  }
  // Every scripted reply was used once; a request of no kind gets the default.
  EXPECT_EQ(sent(fake, {"SYS", "USER"}), "default");
  // "SYS" and "USER" match none of the client's real prompts, so the request has no kind at all.
  EXPECT_EQ(fake.requests().back().kind(), std::nullopt);
  EXPECT_EQ(fake.requests(RequestKind::triage).front().issue_title(), kBusyProcessor.title);
}

TEST(FakeGeminiRouting, AReplyForAnyRequestGoesToTheNextOfAnyKindInTurn) {
  FakeGemini fake;
  // The lookup reply is queued first, yet the triage passes over it and takes "first", the
  // earliest reply open to any request. The lookup then finds its own, the first evaluation takes
  // "second", and the next one meets an empty queue and gets the default.
  fake.push(Answers::of(RequestKind::lookup), FakeReply::text("looked up"));
  fake.push(FakeReply::text("first"));
  fake.push(FakeReply::text("second"));
  EXPECT_EQ(triage_of(fake, kBusyProcessor), "first");
  EXPECT_EQ(sent(fake, issue_lookup_prompt(kLogIssue, {})), "looked up");
  EXPECT_EQ(sent(fake, system_eval_prompt({}, {}, {})), "second");
  EXPECT_EQ(sent(fake, system_eval_prompt({}, {}, {})), "OK");
}

}  // namespace
}  // namespace quorvex_lib::gemini
