#include "collectors/latency/certificate_store.hpp"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <utility>

namespace quorvex_lib::collectors::latency {

namespace {

using std::chrono::nanoseconds;

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// The checks libcurl puts on the store it reads itself: issuers among the
// trusted certificates are tried first, and a trusted intermediate ends a
// chain as a root does.
constexpr unsigned long kVerifyFlags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;

// Reads the bundle as libcurl would; the folder is only looked into when a
// handshake needs an issuer that the bundle lacks.
std::shared_ptr<X509_STORE> read_store(const CertificateSource& source) {
  std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  const bool read =
      store && (source.bundle_file.empty() || X509_STORE_load_file(store.get(), source.bundle_file.c_str()) == 1) &&
      (source.folder.empty() || X509_STORE_load_path(store.get(), source.folder.c_str()) == 1);
  if (!read) {
    // Left queued, the reasons would be taken for those of a later handshake.
    ERR_clear_error();
    return nullptr;
  }
  X509_STORE_set_flags(store.get(), kVerifyFlags);
  return std::shared_ptr<X509_STORE>(store.release(), StoreDeleter{});
}

}  // namespace

CertificateStore::CertificateStore(CertificateSource source, const time::MonotonicClock& clock)
    : source_(std::move(source)), clock_(clock) {}

std::optional<CertificateStore::FileIdentity> CertificateStore::bundle_identity() const {
  struct stat status {};
  if (source_.bundle_file.empty() || ::stat(source_.bundle_file.c_str(), &status) != 0) return std::nullopt;
  const nanoseconds modified = std::chrono::seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec);
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size), modified.count()};
}

std::shared_ptr<X509_STORE> CertificateStore::current() {
  if (source_.bundle_file.empty() && source_.folder.empty()) return nullptr;
  const std::lock_guard lock(mutex_);
  const std::optional<FileIdentity> identity = bundle_identity();
  // A bundle that cannot be looked at cannot be read either.
  if (!source_.bundle_file.empty() && !identity) return nullptr;
  const nanoseconds now = clock_.now();
  const bool fresh = read_at_ && identity == read_from_ && now - *read_at_ < kCertificateStoreLifetime;
  if (fresh) return store_;
  // A bundle that failed to read is not tried again until it changes.
  store_ = read_store(source_);
  read_from_ = identity;
  read_at_ = now;
  return store_;
}

}  // namespace quorvex_lib::collectors::latency
