#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string_view>

#include "net/http_client.h"

namespace corvane::net {
namespace {

// libcurl's global state must be set up once before transfers start on several threads.
void InitCurlOnce() {
  static const bool initialised = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  (void)initialised;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Keeps the easy handle attached to the multi handle for the transfer's lifetime; curl
// requires removal before either is cleaned up.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
  ~Attachment() { curl_multi_remove_handle(multi_, easy_); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

struct Sink {
  std::string body;
  size_t max_body = 0;
  bool read_body = true;
  bool truncate = false;
  bool stopped = false;  // by us, on purpose: the transfer's write error is no failure
  bool too_large = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * count;
  if (!sink->read_body) {
    sink->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (len > sink->max_body - sink->body.size()) {
    if (!sink->truncate) {
      sink->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    sink->body.append(data, sink->max_body - sink->body.size());
    sink->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink->body.append(data, len);
  return len;
}

// Hands the client's trust store to the TLS context curl has just made; curl itself loads
// no certificates (its CA settings are cleared), so verification uses exactly this store.
CURLcode UseTrustStore(CURL*, void* ssl_ctx, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::unexpected<Error> RequestError(const HttpRequest& request, std::string_view reason) {
  return Fail("{} {}: {}", request.method, request.url, reason);
}

}  // namespace

Expected<void> ValidateRequest(const HttpRequest& request) {
  if (request.method != "HEAD" && request.method != "GET" && request.method != "POST") {
    return RequestError(request, "unsupported method");
  }
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return RequestError(request, "out of memory");
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
  if (rc != CURLUE_OK) return RequestError(request, curl_url_strerror(rc));
  char* scheme = nullptr;
  rc = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  if (rc != CURLUE_OK) return RequestError(request, curl_url_strerror(rc));
  std::string scheme_text(scheme);
  curl_free(scheme);
  if (scheme_text != "http" && scheme_text != "https") {
    return RequestError(request, "unsupported protocol scheme \"" + scheme_text + "\"");
  }
  // A line break in a header would let the value forge further headers.
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
        name.find(':') != std::string::npos) {
      return RequestError(request, "invalid header field");
    }
  }
  return {};
}

Expected<std::string> URLHost(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Fail("parse {}: out of memory", url);
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Fail("parse {}: {}", url, curl_url_strerror(rc));
  char* host = nullptr;
  rc = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  if (rc != CURLUE_OK) return Fail("parse {}: {}", url, curl_url_strerror(rc));
  std::string text(host);
  curl_free(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The certificates every request of one client trusts. The store is reference counted by
// OpenSSL and safe to share between connections on several threads.
struct HttpClient::Trust {
  X509_STORE* store = nullptr;
  std::string error;  // why the store could not be built; empty when it was
  Trust() = default;
  Trust(const Trust&) = delete;
  Trust& operator=(const Trust&) = delete;
  ~Trust() { X509_STORE_free(store); }
};

HttpClient::HttpClient(HttpClientOptions options) {
  InitCurlOnce();
  auto trust = std::make_shared<Trust>();
  trust->store = X509_STORE_new();
  if (trust->store == nullptr) {
    trust->error = "out of memory";
  } else {
    // The bundle and directory libcurl was built to use, else OpenSSL's defaults.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    bool loaded = false;
    if (info->cainfo != nullptr) loaded |= X509_STORE_load_file(trust->store, info->cainfo) == 1;
    if (info->capath != nullptr) loaded |= X509_STORE_load_path(trust->store, info->capath) == 1;
    if (info->cainfo == nullptr && info->capath == nullptr) {
      loaded = X509_STORE_set_default_paths(trust->store) == 1;
    }
    if (!loaded) trust->error = "load system CA certificates: " + OpenSslError();
    ERR_clear_error();
    if (trust->error.empty() && !options.extra_ca_file.empty() &&
        X509_STORE_load_file(trust->store, options.extra_ca_file.c_str()) != 1) {
      trust->error = "load CA file " + options.extra_ca_file + ": " + OpenSslError();
    }
  }
  trust_ = std::move(trust);
}

namespace {

// One request's transfer: the handles, the header list and the body sink that curl writes
// into while the transfer runs. Not movable: curl holds pointers into it.
struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  EasyHandle easy;
  MultiHandle multi;
  HeaderList headers;
  Sink sink;
  char error_text[CURL_ERROR_SIZE] = {};
};

Expected<void> AppendHeader(HeaderList& headers, const std::string& line) {
  curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
  if (grown == nullptr) return Fail("out of memory");
  (void)headers.release();
  headers.reset(grown);
  return {};
}

// Makes the handles and sets every option of the request. Error: the reason alone.
Expected<void> SetUpTransfer(Transfer& t, const HttpRequest& request, long limit_ms,
                             X509_STORE* store) {
  InitCurlOnce();
  t.easy.reset(curl_easy_init());
  t.multi.reset(curl_multi_init());
  if (!t.easy || !t.multi) return Fail("out of memory");
  CURL* h = t.easy.get();
  t.sink = Sink{.max_body = request.max_body_bytes,
                .read_body = request.read_body,
                .truncate = request.truncate_body};
  for (const auto& [name, value] : request.headers) {
    if (auto ok = AppendHeader(t.headers, name + ": " + value); !ok) return ok;
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error_text);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.sink);
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, UseTrustStore);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, store);
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    // Without this curl waits up to a second for "100 Continue" before sending a large body.
    if (auto ok = AppendHeader(t.headers, "Expect:"); !ok) return ok;
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
  return {};
}

// Runs the transfer to its end, waiting on curl's sockets and the context's cancel descriptor
// together, so a cancellation wakes the wait at once; the poll time-out only tracks the
// context's deadline. Returns curl's result of the transfer. Error: the reason alone.
Expected<CURLcode> WaitForTransfer(Transfer& t, const Context& ctx) {
  CURL* h = t.easy.get();
  if (curl_multi_add_handle(t.multi.get(), h) != CURLM_OK) return Fail("cannot start transfer");
  Attachment attached(t.multi.get(), h);

  const int cancel_fd = ctx.CancelFd();
  curl_waitfd cancel_wait{cancel_fd, CURL_WAIT_POLLIN, 0};
  int running = 1;
  while (true) {
    CURLMcode mc = curl_multi_perform(t.multi.get(), &running);
    if (mc != CURLM_OK) return Fail("{}", curl_multi_strerror(mc));
    if (running == 0) break;
    if (auto err = ctx.Err()) return std::unexpected(*err);
    int timeout_ms = ctx.PollTimeoutMs(std::chrono::seconds(1));
    mc = curl_multi_poll(t.multi.get(), cancel_fd >= 0 ? &cancel_wait : nullptr,
                         cancel_fd >= 0 ? 1u : 0u, timeout_ms, nullptr);
    if (mc != CURLM_OK) return Fail("{}", curl_multi_strerror(mc));
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(t.multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
  }
  return result;
}

// The response of a finished transfer, or the reason it has none. `context_limits`: the
// context's deadline, not the request's own limit, bounded the transfer.
Expected<HttpResponse> TransferResult(Transfer& t, CURLcode result, const Context& ctx,
                                      bool context_limits) {
  if (result == CURLE_WRITE_ERROR && t.sink.stopped) result = CURLE_OK;
  if (result != CURLE_OK) {
    if (t.sink.too_large) {
      return Fail("response body exceeds {} bytes", t.sink.max_body);
    }
    // curl's clock may call the time a hair before the context's own check does.
    if (result == CURLE_OPERATION_TIMEDOUT && context_limits) {
      return std::unexpected(ctx.Err().value_or(Error{"context deadline exceeded"}));
    }
    return Fail("{}", t.error_text[0] != '\0' ? t.error_text : curl_easy_strerror(result));
  }
  HttpResponse response;
  curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(t.sink.body);
  return response;
}

}  // namespace

Expected<HttpResponse> HttpClient::Do(const Context& ctx, const HttpRequest& request) const {
  if (auto valid = ValidateRequest(request); !valid) return std::unexpected(valid.error());
  if (!trust_->error.empty()) return RequestError(request, trust_->error);
  if (auto err = ctx.Err()) return RequestError(request, err->message);

  // The request's own limit, shortened by the context's deadline.
  const auto deadline = ctx.Deadline();
  const bool context_limits = deadline && *deadline <= Clock::now() + request.timeout;
  auto limit_ms = std::chrono::milliseconds(ctx.PollTimeoutMs(request.timeout));
  if (limit_ms.count() <= 0) {
    if (auto err = ctx.Err()) return RequestError(request, err->message);
    return RequestError(request, "request time-out must be positive");
  }

  Transfer transfer;
  if (auto ready =
          SetUpTransfer(transfer, request, static_cast<long>(limit_ms.count()), trust_->store);
      !ready) {
    return RequestError(request, ready.error().message);
  }
  Expected<CURLcode> result = WaitForTransfer(transfer, ctx);
  if (!result) return RequestError(request, result.error().message);
  Expected<HttpResponse> response = TransferResult(transfer, *result, ctx, context_limits);
  if (!response) return RequestError(request, response.error().message);
  return response;
}

}  // namespace corvane::net
