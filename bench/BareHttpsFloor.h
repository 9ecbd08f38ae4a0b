// The floor of a payment's network part: the very requests the kit made for one payment (recorded through the
// kit's client slots), sent again to the same sandbox by a bare libcurl + OpenSSL client with no kit code in the
// way. Like the kit, it keeps one libcurl share (connections, TLS sessions, resolved names) per kit client, makes a
// fresh easy handle per request and verifies every peer against one store built once; unlike the kit it has no
// worker thread, no multi handle and no wiping allocator of its own (the process-wide libcurl allocator is the
// kit's, as libcurl allows only one). What it costs is what the same TLS connections, handshakes and bytes cost.
#pragma once

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"

namespace pelora::bench {

// One request as the kit sent it, with the client it went through.
struct KitRequest {
  std::string client;  // the kit's client it went through: one libcurl share each
  std::string method;
  std::string url;
  platform::HttpHeaders headers;
  std::string body;
  std::size_t answerBytes = 0;
};

// Passes every request on to `inner` and writes it down.
class RecordingHttpClient : public platform::HttpClient {
 public:
  RecordingHttpClient(std::string name, std::shared_ptr<platform::HttpClient> inner,
                      std::shared_ptr<std::vector<KitRequest>> log, std::shared_ptr<std::mutex> logMutex)
      : name_(std::move(name)), inner_(std::move(inner)), log_(std::move(log)), logMutex_(std::move(logMutex)) {}

  void send(platform::HttpRequest request, Completion completion) override {
    std::size_t index;
    {
      std::lock_guard<std::mutex> lock(*logMutex_);
      index = log_->size();
      log_->push_back({name_, request.method, request.url, request.headers, request.body.copyOut(), 0});
    }
    inner_->send(std::move(request), [this, index, completion = std::move(completion)](platform::HttpResponse r) {
      {
        std::lock_guard<std::mutex> lock(*logMutex_);
        (*log_)[index].answerBytes = r.body.size();
      }
      completion(std::move(r));
    });
  }

 private:
  std::string name_;
  std::shared_ptr<platform::HttpClient> inner_;
  std::shared_ptr<std::vector<KitRequest>> log_;
  std::shared_ptr<std::mutex> logMutex_;
};

// Sends recorded requests again, one after the other, from the calling thread.
class BareHttpsClient {
 public:
  explicit BareHttpsClient(const std::string& caPemPath) : store_(X509_STORE_new()) {
    FILE* f = std::fopen(caPemPath.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("cannot read " + caPemPath);
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store_, cert);
      X509_free(cert);
    }
    std::fclose(f);
  }
  ~BareHttpsClient() {
    for (auto& [name, share] : shares_) curl_share_cleanup(share);
    X509_STORE_free(store_);
  }
  BareHttpsClient(const BareHttpsClient&) = delete;
  BareHttpsClient& operator=(const BareHttpsClient&) = delete;

  // Sends each request; returns the bytes received, or -1 when one failed in transport.
  long long replay(const std::vector<KitRequest>& requests) {
    long long received = 0;
    for (const KitRequest& r : requests) {
      std::string answer;
      CURL* easy = curl_easy_init();
      curl_slist* headers = nullptr;
      for (const auto& [name, value] : r.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
      headers = curl_slist_append(headers, "Expect:");
      curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
      curl_easy_setopt(easy, CURLOPT_SHARE, shareFor(r.client));
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &BareHttpsClient::useStore);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store_);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BareHttpsClient::onBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
      if (r.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
      }
      const CURLcode code = curl_easy_perform(easy);
      long connects = 0;
      curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
      connections_ += connects;
      curl_easy_cleanup(easy);
      curl_slist_free_all(headers);
      if (code != CURLE_OK) return -1;
      received += static_cast<long long>(answer.size());
    }
    return received;
  }

  // Connections opened so far.
  long connections() const { return connections_; }

 private:
  CURLSH* shareFor(const std::string& client) {
    CURLSH*& share = shares_[client];
    if (share == nullptr) {
      share = curl_share_init();
      for (curl_lock_data data : {CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS}) {
        curl_share_setopt(share, CURLSHOPT_SHARE, data);
      }
    }
    return share;
  }
  static CURLcode useStore(CURL*, void* sslCtx, void* store) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
  }
  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  X509_STORE* store_;
  std::map<std::string, CURLSH*> shares_;
  long connections_ = 0;
};

}  // namespace pelora::bench
