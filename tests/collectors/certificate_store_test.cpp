// The certificates of https probes: read once a process, again only when the
// bundle changes or a day has passed, and a server the store does not trust
// still fails in the client's own words.
#include "collectors/latency/certificate_store.hpp"
#include "collectors/latency/latency.hpp"
#include "platform/curl_library.hpp"

#include "support/engine_doubles.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvex_lib::collectors::latency::CertificateSource;
using quorvex_lib::collectors::latency::CertificateStore;
using quorvex_lib::collectors::latency::kCertificateStoreLifetime;
using quorvex_lib::collectors::latency::kMaxTargets;
using quorvex_lib::collectors::latency::probe_one;
using quorvex_lib::collectors::latency::probe_targets;
using quorvex_lib::models::LatencyResult;
using quorvex_lib::models::LatencyTarget;
namespace fs = std::filesystem;

// What libcurl says of a server whose self-signed certificate is not trusted.
constexpr std::string_view kUntrusted = "SSL certificate problem: self-signed certificate";

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// A certificate for 127.0.0.1 signed by its own key, named `common_name`.
class SelfSignedCertificate {
 public:
  explicit SelfSignedCertificate(const char* common_name) : key_(EVP_EC_gen("P-256")), certificate_(X509_new()) {
    X509* certificate = certificate_.get();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key_.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate, names, -1);
    X509_EXTENSION_free(names);
    X509_sign(certificate, key_.get(), EVP_sha256());
  }

  X509* certificate() const { return certificate_.get(); }
  EVP_PKEY* key() const { return key_.get(); }

  std::string pem() const {
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(memory, certificate_.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(memory);
    return text;
  }

 private:
  std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
  std::unique_ptr<X509, CertificateDeleter> certificate_;
};

// Counts the opens of one file through its folder, so that the count holds
// when the file is replaced under its name.
class OpenCounter {
 public:
  explicit OpenCounter(const fs::path& file) : name_(file.filename().string()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, file.parent_path().c_str(), IN_OPEN), 0);
  }
  ~OpenCounter() { ::close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens since the last call.
  int take() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0 && name_ == event->name) ++opens;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

class CertificateStoreTest : public ::testing::Test {
 protected:
  const SelfSignedCertificate server_identity_{"127.0.0.1"};
  const SelfSignedCertificate other_identity_{"Another server"};
  const quorvex_test::TempDir folder_;
  const fs::path bundle_ = folder_.write("bundle.pem", server_identity_.pem());
  quorvex_test::FakeMonotonicClock clock_;
};

TEST_F(CertificateStoreTest, ReadsTheBundleAgainOnlyWhenItChangesOrADayHasPassed) {
  CertificateStore store({bundle_.string(), ""}, clock_);
  OpenCounter counter(bundle_);
  const auto first = store.current();
  ASSERT_NE(first, nullptr);
  EXPECT_GT(counter.take(), 0);

  const struct {
    const char* step;
    std::function<void()> act;
    bool read_again;
  } steps[] = {
      {"nothing changed", [] {}, false},
      {"a little under a day", [&] { clock_.advance(kCertificateStoreLifetime - 1s); }, false},
      {"a day", [&] { clock_.advance(1s); }, true},
      {"rewritten longer", [&] { folder_.write("bundle.pem", server_identity_.pem() + other_identity_.pem()); }, true},
      {"replaced by a copy",
       [&] {
         folder_.write("bundle.new", server_identity_.pem() + other_identity_.pem());
         fs::rename(folder_ / "bundle.new", bundle_);
       },
       true},
      {"nothing changed since", [] {}, false},
  };
  auto previous = first;
  for (const auto& step : steps) {
    step.act();
    counter.take();
    const auto current = store.current();
    ASSERT_NE(current, nullptr) << step.step;
    EXPECT_EQ(counter.take() > 0, step.read_again) << step.step;
    EXPECT_EQ(current != previous, step.read_again) << step.step;
    previous = current;
  }
}

TEST_F(CertificateStoreTest, GivesNoStoreWhenThereIsNothingToRead) {
  const fs::path garbage = folder_.write("garbage.pem", "not a certificate\n");
  const struct {
    const char* name;
    CertificateSource source;
  } cases[] = {
      {"no source", {"", ""}},
      {"a missing bundle", {(folder_ / "missing.pem").string(), ""}},
      {"a bundle without certificates", {garbage.string(), ""}},
  };
  for (const auto& c : cases) {
    CertificateStore store(c.source, clock_);
    EXPECT_EQ(store.current(), nullptr) << c.name;
    EXPECT_EQ(store.current(), nullptr) << c.name;
  }

  // An unreadable bundle is not read again while it stays as it is.
  CertificateStore store({garbage.string(), ""}, clock_);
  OpenCounter counter(garbage);
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_GT(counter.take(), 0);
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_EQ(counter.take(), 0);
}

TEST_F(CertificateStoreTest, LaterProbesShakeHandsWithoutReadingTheBundle) {
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  CertificateStore store({bundle_.string(), ""}, clock_);
  OpenCounter counter(bundle_);
  for (int probe = 0; probe < 4; ++probe) {
    const LatencyResult result = probe_one(LatencyTarget::make(server.url(), "local"), store);
    // Only the bundle trusts the server's certificate.
    EXPECT_TRUE(result.ok) << "probe " << probe << ": " << result.error.value_or("");
    EXPECT_TRUE(result.rtt_ms.has_value()) << "probe " << probe;
    EXPECT_EQ(counter.take() > 0, probe == 0) << "probe " << probe;
  }
}

TEST_F(CertificateStoreTest, AnUntrustedServerFailsWithTheClientsCertificateError) {
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  const fs::path others = folder_.write("others.pem", other_identity_.pem());
  CertificateStore other_store({others.string(), ""}, clock_);
  CertificateStore missing_store({(folder_ / "missing.pem").string(), ""}, clock_);
  const LatencyTarget target = LatencyTarget::make(server.url(), "local");
  const struct {
    const char* name;
    LatencyResult result;
  } cases[] = {
      {"the process's store", probe_one(target)},
      {"a store of another certificate", probe_one(target, other_store)},
      {"no store: libcurl's own reading", probe_one(target, missing_store)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.ok) << c.name;
    EXPECT_FALSE(c.result.rtt_ms.has_value()) << c.name;
    EXPECT_EQ(c.result.error.value_or(""), kUntrusted) << c.name;
  }

  // A whole round, its probes asking for the process's store at once. The
  // store was built by the first probe above, so neither it nor libcurl reads
  // the system's bundle again.
  const auto openssl = quorvex_lib::platform::curl_openssl();
  ASSERT_TRUE(openssl.has_value());
  ASSERT_FALSE((*openssl)->ca_file.empty());
  OpenCounter system_bundle((*openssl)->ca_file);
  const auto results = probe_targets(std::vector<LatencyTarget>(kMaxTargets, target));
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), kMaxTargets);
  for (const auto& result : *results) EXPECT_EQ(result.error.value_or(""), kUntrusted);
  EXPECT_EQ(system_bundle.take(), 0);
}

}  // namespace
