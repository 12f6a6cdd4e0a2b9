// The certificates https probes check servers against, read once for the
// process rather than by every probe's fresh client: parsing a system bundle
// of some 150 certificates costs more processor than the probe's handshake.
// The store is read before the probe's clock starts, as libcurl's loading is,
// so a probe's round trip stays client set-up, connection, a full handshake
// and the reply.
//
// A probe sends a URL's user name and password to whatever server the store
// trusts, so the store must never trust other servers than a fresh reading
// would: it is read again whenever what it was read from may have changed.
#pragma once

#include "core/time.hpp"

#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex_lib::collectors::latency {

// A store is read again once it is this old on a clock that runs through
// suspend, whatever its files say.
inline constexpr std::chrono::hours kCertificateStoreLifetime{24};

// A file changed this close to the moment its times were looked at may
// change again within the same tick of the file system's clock, which times
// changes coarsely (a few milliseconds here, whole seconds on some file
// systems), without its times showing it: a store read from such files is read
// again at the next call.
inline constexpr std::int64_t kCertificateSettleSeconds = 2;

// Where trusted certificates are: a bundle file and a folder of certificates
// under their hashed names, either "" for none.
struct CertificateSource {
  std::string bundle_file;
  std::string folder;
};

namespace detail {

// Which file a path leads to, and its state: a file rewritten in place
// keeps its device and inode but not its change time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  time::Instant modified;
  time::Instant changed;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a store is read from, as far as a reading of it can tell.
struct SourceState {
  std::optional<FileIdentity> bundle;
  std::optional<FileIdentity> folder;
  // The folder's certificate names in name order, each with the file it
  // leads to (none for a link that leads nowhere).
  std::vector<std::pair<std::string, std::optional<FileIdentity>>> entries;
  friend bool operator==(const SourceState&, const SourceState&) = default;
};

}  // namespace detail

class CertificateStore {
 public:
  // `age_clock` measures the store's age; the files' times are compared with
  // `wall_clock`.
  CertificateStore(CertificateSource source, const time::MonotonicClock& age_clock, const time::Clock& wall_clock);
  CertificateStore(const CertificateStore&) = delete;
  CertificateStore& operator=(const CertificateStore&) = delete;

  // The store for probes about to start: the one read before, unless the
  // bundle, the folder or a certificate the folder names is no longer the
  // file it was read from, those files had only just changed when it was
  // read, or it has lived kCertificateStoreLifetime; a new one then. Null
  // when the source names nothing or cannot be read: the probe then leaves
  // its certificates to libcurl, which reads them itself and reports what it
  // cannot read in its own words. Several probes may ask at once; one reads,
  // the others wait for its store.
  std::shared_ptr<X509_STORE> current();

  const CertificateSource& source() const { return source_; }

 private:
  const CertificateSource source_;
  const time::MonotonicClock& age_clock_;
  const time::Clock& wall_clock_;
  // Guards the four members below. Held while a store is read, which calls
  // out to nothing but OpenSSL and the file system.
  std::mutex mutex_;
  std::shared_ptr<X509_STORE> store_;  // null after a read that failed
  std::optional<detail::SourceState> read_from_;
  bool read_from_settled_ = false;
  std::optional<std::chrono::nanoseconds> read_at_;  // none before the first read
};

}  // namespace quorvex_lib::collectors::latency
