#include "platform/net/TrustStore.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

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

// The certificates of a CA bundle file, kept encoded and decoded only when a chain asks for their subject: a system
// bundle holds some 150 roots, and holding them all decoded costs about a megabyte for the few a process ever uses.
// Decoded certificates go into the store, as a hashed CA folder's do. Read-only once made: safe from any thread.
struct EncodedCaFile {
  std::unordered_multimap<unsigned long, std::string> bySubjectHash;  // DER with trust settings (i2d_X509_AUX)

  // Reads every certificate of a PEM file, one at a time. False when the file can't be read, holds none, or one of
  // its blocks is damaged.
  bool read(const std::string& path, X509_STORE* storeForCrls) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) return false;
    bool damaged = false;
    while (X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) {
      int ok = 0;
      const unsigned long hash = X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, &ok);
      unsigned char* der = nullptr;
      const int length = i2d_X509_AUX(cert, &der);
      if (ok == 1 && length > 0) {
        bySubjectHash.emplace(hash, std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
      } else {
        damaged = true;
      }
      OPENSSL_free(der);
      X509_free(cert);
    }
    damaged = damaged || endedEarly();
    // Revocation lists in the same file go into the store as they are, as a CA file's always did.
    if (!damaged && BIO_reset(bio) == 0) {
      while (X509_CRL* crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_crl(storeForCrls, crl) != 1) damaged = true;
        X509_CRL_free(crl);
      }
      damaged = damaged || endedEarly();
    }
    BIO_free(bio);
    return !damaged && !bySubjectHash.empty();
  }

  // Decodes the certificates whose subject is `name` into the store; false when there is none.
  bool load(X509_STORE* store, const X509_NAME* name) const {
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (ok != 1) return false;
    bool found = false;
    auto [begin, end] = bySubjectHash.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
      const auto* p = reinterpret_cast<const unsigned char*>(it->second.data());
      X509* cert = d2i_X509_AUX(nullptr, &p, static_cast<long>(it->second.size()));
      if (cert == nullptr) continue;
      // A certificate already there (another thread's lookup) is taken as added.
      if (X509_NAME_cmp(X509_get_subject_name(cert), name) == 0 && X509_STORE_add_cert(store, cert) == 1) found = true;
      X509_free(cert);
    }
    ERR_clear_error();
    return found;
  }

 private:
  // True when reading stopped on something other than the end of the file.
  static bool endedEarly() {
    const unsigned long e = ERR_peek_last_error();
    const bool early = e != 0 && !(ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE);
    ERR_clear_error();
    return early;
  }
};

// The store's lookup over an EncodedCaFile, which it owns. Called without the store's lock held, as the store's own
// folder lookup is.
int lookUpEncoded(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509 || name == nullptr) return 0;
  const auto* file = static_cast<const EncodedCaFile*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (file == nullptr || store == nullptr || !file->load(store, name)) return 0;
  // The answer is the store's own certificate, lent as the folder lookup lends it: the caller takes its own
  // reference.
  if (X509_STORE_lock(store) != 1) return 0;
  int answered = 0;
  X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* cert = held != nullptr ? X509_OBJECT_get0_X509(held) : nullptr;
  if (cert != nullptr && X509_OBJECT_set1_X509(ret, cert) == 1) {
    X509_free(cert);
    answered = 1;
  }
  X509_STORE_unlock(store);
  return answered;
}

void freeEncoded(X509_LOOKUP* lookup) {
  delete static_cast<EncodedCaFile*>(X509_LOOKUP_get_method_data(lookup));
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

X509_LOOKUP_METHOD* encodedCaFileMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("encoded CA file");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, &lookUpEncoded);
      X509_LOOKUP_meth_set_free(m, &freeEncoded);
    }
    return m;
  }();
  return method;
}

// In place of X509_STORE_load_file: the same certificates, decoded on demand.
bool addCaFile(X509_STORE* store, const std::string& path) {
  auto file = std::make_unique<EncodedCaFile>();
  if (!file->read(path, store)) return false;
  X509_LOOKUP_METHOD* method = encodedCaFileMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, file.get()) != 1) return false;
  file.release();
  return true;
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
  if (!sources.caFile.empty()) ok = ok && addCaFile(store, sources.caFile);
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
