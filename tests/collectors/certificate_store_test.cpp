// The certificates of https probes: read once a process, again whenever the
// bundle, the hashed folder or a certificate it names may have changed, or a
// day has passed, so that the next probe trusts what a fresh reading would;
// and a server the store does not trust still fails in the client's own
// words.
#include "collectors/latency/certificate_store.hpp"
#include "collectors/latency/latency.hpp"
#include "platform/curl_library.hpp"

#include "support/engine_doubles.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvex_lib::collectors::latency::CertificateSource;
using quorvex_lib::collectors::latency::CertificateStore;
using quorvex_lib::collectors::latency::kCertificateSettleSeconds;
using quorvex_lib::collectors::latency::kCertificateStoreLifetime;
using quorvex_lib::collectors::latency::kMaxTargets;
using quorvex_lib::collectors::latency::prepare_certificates;
using quorvex_lib::collectors::latency::probe_one;
using quorvex_lib::collectors::latency::probe_targets;
using quorvex_lib::models::LatencyResult;
using quorvex_lib::models::LatencyTarget;
namespace fs = std::filesystem;
namespace time = quorvex_lib::time;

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

// Counts this process's opens of one file or folder (a folder is opened to
// list it), which other processes (other tests' probes among them) may be
// opening at the same time. Needs the privilege to watch a file system;
// without it, `available()` is false.
class OwnOpenCounter {
 public:
  explicit OwnOpenCounter(const fs::path& file) {
    fd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    EXPECT_EQ(::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN | FAN_ONDIR, AT_FDCWD, file.c_str()), 0) << file;
  }
  ~OwnOpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnOpenCounter(const OwnOpenCounter&) = delete;
  OwnOpenCounter& operator=(const OwnOpenCounter&) = delete;

  bool available() const { return fd_ >= 0; }

  // The opens since the last call.
  int take() {
    int opens = 0;
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
      const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
        if (event->fd >= 0) ::close(event->fd);
        if (event->pid == ::getpid()) ++opens;
      }
    }
    return opens;
  }

 private:
  int fd_ = -1;
};

// Wall time the test sets; by default a day after the files it writes, so
// that none of them counts as only just changed.
class WallClock final : public time::Clock {
 public:
  time::Instant now() const override { return now_; }
  void set(time::Instant to) { now_ = to; }

 private:
  time::Instant now_ = time::add_seconds(time::system_clock().now(), 86400);
};

time::Instant changed_at(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {static_cast<std::int64_t>(status.st_ctim.tv_sec), static_cast<std::uint32_t>(status.st_ctim.tv_nsec)};
}

// Waits until the file system's clock, which times changes coarsely, has
// moved on, so that a change made next is told apart by its times alone, as
// any change made a tick after the store was read would be.
void wait_for_the_file_clock(const fs::path& scratch) {
  ASSERT_EQ(::utimensat(AT_FDCWD, scratch.c_str(), nullptr, 0), 0);
  const time::Instant before = changed_at(scratch);
  while (changed_at(scratch) == before) {
    std::this_thread::yield();
    ASSERT_EQ(::utimensat(AT_FDCWD, scratch.c_str(), nullptr, 0), 0);
  }
}

// Writes `content` over the file in place and puts its modification time
// back, as `touch -r` would: only its change time tells.
void rewrite_in_place(const quorvex_test::TempDir& folder, const fs::path& path, const std::string& content) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
  folder.write(fs::relative(path, folder.path()).string(), content);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The name OpenSSL looks a certificate's issuer up by in a hashed folder.
std::string hashed_name(const SelfSignedCertificate& identity, int index = 0) {
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.%d", X509_subject_name_hash(identity.certificate()), index);
  return name;
}

class CertificateStoreTest : public ::testing::Test {
 protected:
  const SelfSignedCertificate server_identity_{"127.0.0.1"};
  const SelfSignedCertificate other_identity_{"Another server"};
  const quorvex_test::TempDir folder_;
  const fs::path bundle_ = folder_.write("bundle.pem", server_identity_.pem());
  quorvex_test::FakeMonotonicClock clock_;
  WallClock wall_clock_;
};

TEST_F(CertificateStoreTest, ReadsTheBundleAgainOnlyWhenItChangesOrADayHasPassed) {
  CertificateStore store({bundle_.string(), ""}, clock_, wall_clock_);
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
      {"rewritten in place, its size and modification time kept",
       [&] {
         wait_for_the_file_clock(folder_.write("scratch", ""));
         rewrite_in_place(folder_, bundle_, other_identity_.pem() + server_identity_.pem());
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
    CertificateStore store(c.source, clock_, wall_clock_);
    EXPECT_EQ(store.current(), nullptr) << c.name;
    EXPECT_EQ(store.current(), nullptr) << c.name;
  }

  // An unreadable bundle is not read again while it stays as it is.
  CertificateStore store({garbage.string(), ""}, clock_, wall_clock_);
  OpenCounter counter(garbage);
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_GT(counter.take(), 0);
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_EQ(counter.take(), 0);
}

TEST_F(CertificateStoreTest, LaterProbesShakeHandsWithoutReadingTheBundle) {
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  CertificateStore store({bundle_.string(), ""}, clock_, wall_clock_);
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
  CertificateStore other_store({others.string(), ""}, clock_, wall_clock_);
  CertificateStore missing_store({(folder_ / "missing.pem").string(), ""}, clock_, wall_clock_);
  const LatencyTarget target = LatencyTarget::make(server.url(), "local");
  const quorvex_test::LoopbackServer redirecting(302, server.url());
  const LatencyTarget redirected = LatencyTarget::make(redirecting.url(), "redirected");
  const struct {
    const char* name;
    LatencyResult result;
  } cases[] = {
      {"the process's store", probe_one(target)},
      {"a store of another certificate", probe_one(target, other_store)},
      {"no store: libcurl's own reading", probe_one(target, missing_store)},
      {"an http target redirected there", probe_one(redirected)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.result.ok) << c.name;
    EXPECT_FALSE(c.result.rtt_ms.has_value()) << c.name;
    EXPECT_EQ(c.result.error.value_or(""), kUntrusted) << c.name;
  }

  // A whole round, an http target redirected to https among them. The
  // store was built by the first probe above, so neither it nor libcurl reads
  // the system's bundle again, inside a probe's clock or outside.
  const auto openssl = quorvex_lib::platform::curl_openssl();
  ASSERT_TRUE(openssl.has_value());
  ASSERT_FALSE((*openssl)->ca_file.empty());
  OwnOpenCounter system_bundle((*openssl)->ca_file);
  if (!system_bundle.available()) {
    // As root, which the test suites run as here, the counter must work.
    ASSERT_NE(::geteuid(), 0u) << "the system's bundle cannot be watched";
    GTEST_SKIP() << "no privilege to watch the system's bundle";
  }
  std::vector<LatencyTarget> round(kMaxTargets - 1, target);
  round.push_back(redirected);
  const auto results = probe_targets(round);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), kMaxTargets);
  for (const auto& result : *results) EXPECT_EQ(result.error.value_or(""), kUntrusted);
  EXPECT_EQ(system_bundle.take(), 0);
}

// The system's bundle and its hashed folder, watched for this process's
// opens; null (the test then skips) only without the privilege to watch.
struct SystemCertificates {
  std::unique_ptr<OwnOpenCounter> bundle;
  std::unique_ptr<OwnOpenCounter> folder;
};

SystemCertificates watch_system_certificates() {
  const auto openssl = quorvex_lib::platform::curl_openssl();
  EXPECT_TRUE(openssl.has_value());
  if (!openssl) return {};
  EXPECT_FALSE((*openssl)->ca_file.empty());
  EXPECT_FALSE((*openssl)->ca_path.empty());
  SystemCertificates watched{std::make_unique<OwnOpenCounter>((*openssl)->ca_file),
                             std::make_unique<OwnOpenCounter>((*openssl)->ca_path)};
  if (watched.bundle->available() && watched.folder->available()) return watched;
  // As root, which the test suites run as here, the counter must work.
  EXPECT_NE(::geteuid(), 0u) << "the system's certificates cannot be watched";
  return {};
}

// Made ready ahead of a round (in a wait before it), the process's store
// spares the round its reading; with no target to probe, or only plain-http
// ones, nothing is read.
TEST_F(CertificateStoreTest, CertificatesMadeReadyAheadSpareTheRoundItsReading) {
  const SystemCertificates system = watch_system_certificates();
  if (!system.bundle) GTEST_SKIP() << "no privilege to watch the system's certificates";
  const quorvex_test::LoopbackServer plain(204);
  prepare_certificates({LatencyTarget::make(" ", "blank")});
  prepare_certificates({LatencyTarget::make(plain.url(), "plain")});
  EXPECT_EQ(system.bundle->take(), 0);
  EXPECT_EQ(system.folder->take(), 0);

  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  const std::vector<LatencyTarget> round{LatencyTarget::make(plain.url(), "plain"),
                                         LatencyTarget::make(server.url(), "secure")};
  prepare_certificates(round);
  EXPECT_GT(system.bundle->take(), 0);
  const auto results = probe_targets(round);
  ASSERT_TRUE(results.has_value());
  EXPECT_TRUE(results->at(0).ok) << results->at(0).error.value_or("");
  EXPECT_EQ(results->at(1).error.value_or(""), kUntrusted);
  EXPECT_EQ(system.bundle->take(), 0);
}

// Rounds of plain-http targets read no certificate and do not look at the
// hashed folder, ahead or in a probe. The first redirect of one to https
// reads the store inside its probe; from then on every round with that
// target takes the store ahead, looking at the folder for changes, and reads
// the bundle no more.
TEST_F(CertificateStoreTest, PlainHttpRoundsReadNoCertificateUntilARedirectLeadsToHttps) {
  const SystemCertificates system = watch_system_certificates();
  if (!system.bundle) GTEST_SKIP() << "no privilege to watch the system's certificates";
  const quorvex_test::LoopbackServer plain(204);
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  const quorvex_test::LoopbackServer redirecting(302, server.url());
  const LatencyTarget plain_target = LatencyTarget::make(plain.url(), "plain");
  const LatencyTarget redirected = LatencyTarget::make(redirecting.url(), "redirected");
  const std::vector<LatencyTarget> plain_round(3, plain_target);
  const std::vector<LatencyTarget> redirect_round{plain_target, redirected};

  const struct {
    const char* step;
    std::function<void()> act;
    bool bundle_read;
    bool folder_looked_at;
  } steps[] = {
      {"plain rounds",
       [&] {
         for (int round = 0; round < 2; ++round) {
           prepare_certificates(plain_round);
           const auto results = probe_targets(plain_round);
           ASSERT_TRUE(results.has_value());
           for (const auto& result : *results) EXPECT_TRUE(result.ok) << result.error.value_or("");
         }
       },
       false, false},
      {"made ready before any redirect", [&] { prepare_certificates(redirect_round); }, false, false},
      {"the first redirect",
       [&] {
         const auto results = probe_targets(redirect_round);
         ASSERT_TRUE(results.has_value());
         EXPECT_TRUE(results->at(0).ok) << results->at(0).error.value_or("");
         EXPECT_EQ(results->at(1).error.value_or(""), kUntrusted);
       },
       true, true},
      {"made ready after it", [&] { prepare_certificates(redirect_round); }, false, true},
      {"the rounds after it",
       [&] {
         for (int round = 0; round < 2; ++round) {
           const auto results = probe_targets(redirect_round);
           ASSERT_TRUE(results.has_value());
           EXPECT_EQ(results->at(1).error.value_or(""), kUntrusted);
           EXPECT_GT(system.folder->take(), 0) << "round " << round;
         }
       },
       false, false},
      {"plain rounds still", [&] { ASSERT_TRUE(probe_targets(plain_round).has_value()); }, false, false},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(system.bundle->take() > 0, step.bundle_read) << step.step;
    EXPECT_EQ(system.folder->take() > 0, step.folder_looked_at) << step.step;
  }
}

// A redirect to https whose store finds nothing to read fails in the words
// libcurl uses when it cannot read a bundle itself, naming the store's file.
TEST_F(CertificateStoreTest, ARedirectToHttpsWithNothingToReadFailsInTheClientsWords) {
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  const quorvex_test::LoopbackServer redirecting(302, server.url());
  const fs::path missing = folder_ / "missing.pem";
  CertificateStore store({missing.string(), ""}, clock_, wall_clock_);
  const LatencyResult result = probe_one(LatencyTarget::make(redirecting.url(), "redirected"), store);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.value_or(""), "error setting certificate file: " + missing.string());
}

TEST_F(CertificateStoreTest, AnHttpTargetRedirectedToHttpsIsCheckedAgainstTheStore) {
  const quorvex_test::LoopbackServer server(server_identity_.certificate(), server_identity_.key());
  const quorvex_test::LoopbackServer redirecting(302, server.url());
  CertificateStore store({bundle_.string(), ""}, clock_, wall_clock_);
  // Only the bundle trusts the server's certificate.
  const LatencyResult result = probe_one(LatencyTarget::make(redirecting.url(), "redirected"), store);
  EXPECT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(server.authorizations().size(), 1u);
}

TEST_F(CertificateStoreTest, FilesChangedJustBeforeTheyWereLookedAtAreReadAgainUntilTheySettle) {
  CertificateStore store({bundle_.string(), ""}, clock_, wall_clock_);
  OpenCounter counter(bundle_);
  const struct {
    const char* when;
    time::Instant now;
    bool read;
  } calls[] = {
      {"the moment the bundle was written", changed_at(bundle_), true},
      {"still that moment", changed_at(bundle_), true},
      {"once the bundle has settled", time::add_seconds(changed_at(bundle_), kCertificateSettleSeconds + 1), true},
      {"after that", time::add_seconds(changed_at(bundle_), kCertificateSettleSeconds + 2), false},
  };
  for (const auto& call : calls) {
    wall_clock_.set(call.now);
    ASSERT_NE(store.current(), nullptr) << call.when;
    EXPECT_EQ(counter.take() > 0, call.read) << call.when;
  }
}

// Two servers of one name, each presenting a root of its own with the same
// subject: a store trusts exactly those a fresh reading of its files would.
class CertificateChangeTest : public CertificateStoreTest {
 protected:
  bool trusts(CertificateStore& store, const quorvex_test::LoopbackServer& server) {
    const LatencyResult result = probe_one(LatencyTarget::make(server.url(), "local"), store);
    if (!result.ok) {
      EXPECT_NE(result.error.value_or("").find("SSL certificate problem"), std::string::npos) << *result.error;
    }
    return result.ok;
  }

  const SelfSignedCertificate replacement_identity_{"127.0.0.1"};
  const quorvex_test::LoopbackServer server_{server_identity_.certificate(), server_identity_.key()};
  const quorvex_test::LoopbackServer replacement_server_{replacement_identity_.certificate(),
                                                         replacement_identity_.key()};
};

TEST_F(CertificateChangeTest, TheNextProbeTrustsWhatTheHashedFolderHoldsNow) {
  const std::string name = hashed_name(server_identity_);
  ASSERT_EQ(hashed_name(replacement_identity_), name);
  const std::string replacement_pem = replacement_identity_.pem();
  const struct {
    const char* change;
    std::function<void(const quorvex_test::TempDir&, const fs::path& certs)> act;
    bool first_trusted;
    bool replacement_trusted;
  } cases[] = {
      {"its name removed", [&](const auto&, const fs::path& certs) { fs::remove(certs / name); }, false, false},
      {"another root renamed onto its name",
       [&](const quorvex_test::TempDir& dir, const fs::path& certs) {
         fs::rename(dir.write("certs/new.pem", replacement_pem), certs / name);
       },
       false, true},
      {"its name linked to another root",
       [&](const quorvex_test::TempDir& dir, const fs::path& certs) {
         fs::remove(certs / name);
         fs::create_symlink(dir / "roots/replacement.pem", certs / name);
       },
       false, true},
      {"the file its name links to rewritten in place",
       [&](const quorvex_test::TempDir& dir, const fs::path&) {
         rewrite_in_place(dir, dir / "roots/first.pem", replacement_pem);
       },
       false, true},
      {"another root added under the next name",
       [&](const quorvex_test::TempDir& dir, const fs::path& certs) {
         fs::create_symlink(dir / "roots/replacement.pem", certs / hashed_name(replacement_identity_, 1));
       },
       true, true},
  };
  for (const auto& c : cases) {
    const quorvex_test::TempDir dir;
    dir.write("roots/first.pem", server_identity_.pem());
    dir.write("roots/replacement.pem", replacement_pem);
    const fs::path certs = dir / "certs";
    fs::create_directories(certs);
    fs::create_symlink(dir / "roots/first.pem", certs / name);
    CertificateStore store({"", certs.string()}, clock_, wall_clock_);
    ASSERT_TRUE(trusts(store, server_)) << c.change;
    ASSERT_FALSE(trusts(store, replacement_server_)) << c.change;

    wait_for_the_file_clock(dir.write("scratch", ""));
    c.act(dir, certs);
    EXPECT_EQ(trusts(store, server_), c.first_trusted) << c.change;
    EXPECT_EQ(trusts(store, replacement_server_), c.replacement_trusted) << c.change;
  }
}

TEST_F(CertificateChangeTest, TheNextProbeSeesABundleRewrittenWithItsSizeAndModificationTimeKept) {
  // Padded to one size: text outside a certificate's block is not read.
  constexpr std::size_t kSize = 2048;
  std::string first = server_identity_.pem();
  std::string replacement = replacement_identity_.pem();
  first.resize(kSize, '\n');
  replacement.resize(kSize, '\n');
  const fs::path bundle = folder_.write("same-size.pem", first);
  CertificateStore store({bundle.string(), ""}, clock_, wall_clock_);
  ASSERT_TRUE(trusts(store, server_));

  wait_for_the_file_clock(folder_.write("scratch", ""));
  rewrite_in_place(folder_, bundle, replacement);
  ASSERT_EQ(fs::file_size(bundle), kSize);
  EXPECT_FALSE(trusts(store, server_));
  EXPECT_TRUE(trusts(store, replacement_server_));
}

}  // namespace
