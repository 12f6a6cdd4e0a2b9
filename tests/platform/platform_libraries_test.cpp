// Libraries opened at first use: a missing or incomplete one is an error
// that names it, and nothing maps libcurl or libsecret before it is needed.
#include "collectors/latency/latency.hpp"
#include "platform/curl_library.hpp"
#include "platform/secret_store.hpp"
#include "platform/shared_library.hpp"
#include "support/child_process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvex_lib::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kMissingLibrary = "libquorvex-absent.so.9";
// A library every process has, without any of libcurl's or libsecret's functions.
constexpr std::string_view kUnrelatedLibrary = "libc.so.6";

// The kernel lists each mapped file with its path here, so a library's name is found in the text
// once it has been loaded, whether it was linked or opened at run time.
std::string own_mappings() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

TEST(SharedLibrary, MissingLibraryIsAnErrorNamingIt) {
  const auto opened = SharedLibrary::open(kMissingLibrary);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().chain().starts_with("could not load libquorvex-absent.so.9: ")) << opened.error().chain();
}

TEST(SharedLibrary, MissingFunctionIsAnErrorNamingLibraryAndFunction) {
  const auto opened = SharedLibrary::open(kUnrelatedLibrary);
  ASSERT_TRUE(opened) << opened.error().chain();
  // The slot starts null so that the last check can tell that a failed bind left it alone. Opening
  // succeeds first, which puts the failure in the lookup of the function and not in the load.
  void (*slot)() = nullptr;
  const auto bound = opened->bind(slot, "quorvex_no_such_function");
  ASSERT_FALSE(bound);
  EXPECT_TRUE(bound.error().chain().starts_with("libc.so.6 has no function quorvex_no_such_function: "))
      << bound.error().chain();
  EXPECT_EQ(slot, nullptr);
}

TEST(CurlLibrary, MissingOrIncompleteLibraryIsNamed) {
  const auto missing = load_curl_library(kMissingLibrary);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().chain().starts_with("could not load libquorvex-absent.so.9: "));
  const auto incomplete = load_curl_library(kUnrelatedLibrary);
  ASSERT_FALSE(incomplete);
  // The expected text stops at the curl_ prefix, so the test does not depend on which libcurl
  // function is looked up first.
  EXPECT_TRUE(incomplete.error().chain().starts_with("libc.so.6 has no function curl_")) << incomplete.error().chain();
}

TEST(CurlLibrary, LoadedOnceAtTheFirstProbeAndNotBefore) {
  // This holds only while nothing in the process has used libcurl, so the test needs a process in
  // which no earlier test made a probe.
  EXPECT_EQ(own_mappings().find("libcurl"), std::string::npos);
  quorvex_test::LoopbackServer server;
  const models::LatencyResult result = collectors::latency::probe_one({server.url(), "local"});
  EXPECT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_NE(own_mappings().find("libcurl.so.4"), std::string::npos);
  const auto first = curl_library();
  const auto second = curl_library();
  ASSERT_TRUE(first && second);
  // Equal values show that the second call hands back what the first one loaded instead of loading
  // again.
  EXPECT_EQ(*first, *second);
}

TEST(CurlLibrary, FirstUseFromManyThreadsInitialisesOnce) {
  quorvex_test::LoopbackServer server;
  // The batch is filled to kMaxTargets with copies of one local target, so that many probes reach
  // the library's first use together. It exercises that first use only if no earlier test in the
  // process has loaded libcurl.
  std::vector<models::LatencyTarget> targets(collectors::latency::kMaxTargets, {server.url(), "local"});
  const auto results = collectors::latency::probe_targets(targets);
  ASSERT_TRUE(results) << results.error().chain();
  ASSERT_EQ(results->size(), targets.size());
  for (const auto& result : *results) EXPECT_TRUE(result.ok) << result.error.value_or("");
}

TEST(SecretLibrary, MissingOrIncompleteLibraryIsNamed) {
  const auto missing = check_secret_library(kMissingLibrary);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().chain().starts_with("could not load libquorvex-absent.so.9: "));
  const auto incomplete = check_secret_library(kUnrelatedLibrary);
  ASSERT_FALSE(incomplete);
  EXPECT_TRUE(incomplete.error().chain().starts_with("libc.so.6 has no function secret_"))
      << incomplete.error().chain();
  // This is the one check here that needs the real keyring library on the machine; it shows that
  // every function looked up exists in the installed version.
  EXPECT_TRUE(check_secret_library(kSecretLibraryFile)) << "the installed keyring library lacks a function";
}

TEST(SecretLibrary, NotLoadedWithoutASessionBus) {
  // The test main unsets the bus address; no runtime folder means no bus.
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(make_system_secret_store()->available());
  EXPECT_EQ(own_mappings().find("libsecret"), std::string::npos);
  // GLib is a dependency of libsecret, so finding it mapped would also give away an early load.
  EXPECT_EQ(own_mappings().find("libglib"), std::string::npos);
}

// The loader's own trace lists every object a process maps, linked or opened.
std::string objects_loaded_by(const std::vector<std::string>& args) {
  const quorvex_test::TempDir home;
  quorvex_test::ChildOptions options;
  options.args = args;
  // LD_DEBUG=files makes the glibc loader write its trace to standard error, which is why err() is
  // returned as the list of objects. The temporary HOME keeps the tool away from the user's own
  // files, and the empty runtime folder leaves it no session bus to find.
  options.env = {{"LD_DEBUG", "files"}, {"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", ""}};
  quorvex_test::Child tool(quorvex_test::built_cli(), options);
  EXPECT_EQ(tool.wait(60s), 0) << tool.err();
  return tool.err();
}

TEST(SharedLibrary, ToolCommandsWithoutRequestsOrKeysMapNeither) {
  for (const auto& args : {std::vector<std::string>{"platform"}, std::vector<std::string>{"config", "get"},
                           std::vector<std::string>{"issues", "list", "--json"}}) {
    const std::string trace = objects_loaded_by(args);
    // This check proves that there is a trace at all. Without it, an empty trace would satisfy the
    // three checks for absent names below.
    EXPECT_NE(trace.find("libsqlite3"), std::string::npos) << args[0] << ": no loader trace";
    EXPECT_EQ(trace.find("libcurl"), std::string::npos) << args[0];
    EXPECT_EQ(trace.find("libsecret"), std::string::npos) << args[0];
    EXPECT_EQ(trace.find("libglib"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace quorvex_lib::platform
