// The certificates https probes check servers against, read once for the
// process rather than by every probe's fresh client: parsing a system bundle
// of some 150 certificates costs more processor than the probe's handshake.
// The store is read before the probe's clock starts, as libcurl's loading is,
// so a probe's round trip stays client set-up, connection, a full handshake
// and the reply.
#pragma once

#include "core/time.hpp"

#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvex_lib::collectors::latency {

// A store is read again once it is this old, so that certificates added to
// the folder, or a bundle rewritten with its old size and time, count within
// a day.
inline constexpr std::chrono::hours kCertificateStoreLifetime{24};

// Where trusted certificates are: a bundle file and a folder of certificates
// under their hashed names, either "" for none.
struct CertificateSource {
  std::string bundle_file;
  std::string folder;
};

class CertificateStore {
 public:
  CertificateStore(CertificateSource source, const time::MonotonicClock& clock);
  CertificateStore(const CertificateStore&) = delete;
  CertificateStore& operator=(const CertificateStore&) = delete;

  // The store for a probe about to start: the one read before, unless the
  // bundle is no longer the file it was read from (another file, size or
  // modification time) or the store has lived kCertificateStoreLifetime; a
  // new one then. Null when the source names nothing or cannot be read: the
  // probe then leaves its certificates to libcurl, which reads them itself
  // and reports what it cannot read in its own words. Several probes may ask
  // at once; one reads, the others wait for its store.
  std::shared_ptr<X509_STORE> current();

 private:
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

  std::optional<FileIdentity> bundle_identity() const;

  const CertificateSource source_;
  const time::MonotonicClock& clock_;
  // Guards the three members below. Held while a store is read, which calls
  // out to nothing but OpenSSL and the file system.
  std::mutex mutex_;
  std::shared_ptr<X509_STORE> store_;  // null after a read that failed
  std::optional<FileIdentity> read_from_;
  std::optional<std::chrono::nanoseconds> read_at_;  // none before the first read
};

}  // namespace quorvex_lib::collectors::latency
