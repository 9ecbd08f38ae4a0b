#include "platform/net/TrustStore.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace pelora::platform {
namespace {

// What tells a changed file apart: a file rewritten, replaced or removed gives another state.
struct FileState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileState of(const std::string& path) {
    FileState s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
  }

  bool operator==(const FileState& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct CacheKey {
  TrustStore::Sources sources;
  FileState caFile, anchorsFile;

  bool operator==(const CacheKey& o) const {
    return sources.caFile == o.sources.caFile && sources.caPath == o.sources.caPath &&
           sources.anchorsFile == o.sources.anchorsFile && caFile == o.caFile && anchorsFile == o.anchorsFile;
  }
};

struct Cache {
  std::mutex mutex;
  std::optional<CacheKey> key;
  std::shared_ptr<const TrustStore> store;  // nullptr: the sources are unusable
};

// Never destroyed: a client's worker may still look it up while the process exits, and freeing the store then
// could run after OpenSSL's own exit clean-up.
Cache& cache() {
  static Cache* c = new Cache();
  return *c;
}

std::atomic<int> gBuilds{0};

// Adds every certificate of a PEM file; false when the file can't be read or holds none.
bool addAnchors(X509_STORE* store, const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (bio == nullptr) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  int added = 0;
  bool failed = infos == nullptr;
  for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 == nullptr) continue;
    if (X509_STORE_add_cert(store, info->x509) == 1) {
      ++added;
    } else {
      failed = true;
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return !failed && added > 0;
}

}  // namespace

TrustStore::~TrustStore() { X509_STORE_free(store_); }

int TrustStore::buildCountForTesting() { return gBuilds.load(); }

std::shared_ptr<const TrustStore> TrustStore::build(const Sources& sources) {
  ++gBuilds;
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  std::shared_ptr<const TrustStore> out(new TrustStore(store));
  // A configured source that does not load fails every connection, as libcurl does for its own CA settings.
  bool ok = true;
  if (!sources.caFile.empty()) ok = ok && X509_STORE_load_file(store, sources.caFile.c_str()) == 1;
  if (!sources.caPath.empty()) ok = ok && X509_STORE_load_path(store, sources.caPath.c_str()) == 1;
  if (!sources.anchorsFile.empty()) ok = ok && addAnchors(store, sources.anchorsFile);
  // The flags libcurl puts on the store it would have made for the connection: anchors are tried first, and an
  // anchor need not be self-signed.
  ok = ok && X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
  ERR_clear_error();
  return ok ? out : nullptr;
}

std::shared_ptr<const TrustStore> TrustStore::forSources(const Sources& sources) {
  CacheKey key{sources, FileState::of(sources.caFile), FileState::of(sources.anchorsFile)};
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.key || !(*c.key == key)) {
    c.store = build(sources);
    c.key = std::move(key);
  }
  return c.store;
}

}  // namespace pelora::platform
