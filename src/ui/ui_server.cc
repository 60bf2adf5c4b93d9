/*
 * Runs the ui's HTTP server. Start validates the listen address, fills in a token if none was
 * given, binds, builds the RequestGuard from the bound port and registers the routes before the
 * listen thread starts. Every request is checked twice: the pre-routing handler refuses it with
 * 403, and the GET and POST handlers run Check again only to get the path after the token. GET
 * serves embedded assets or a server-sent event stream fed from the event hub. POST hands api
 * calls to PageCalls, whose published events go into the same hub, and each answer carries the
 * hub's last event id.
 */
#include "ui/ui_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ui/assets.h"

namespace corvane::ui {
namespace {

// Browsers keep at most six connections per host; a few streams are all a page needs, and
// each holds a server thread.
constexpr int kMaxStreams = 4;
// With at most kMaxStreams streams each holding a thread, at least 12 of these 16 stay free for
// assets and calls.
constexpr int kServerThreads = 16;
// httplib refuses request bodies longer than this before any handler runs.
constexpr size_t kMaxBody = 64 * 1024;
// How long a stream waits for new events before it sends a keep-alive comment instead.
constexpr auto kKeepAlive = std::chrono::seconds(15);

std::string HostPort(const std::string& address, int port) {
  // A colon means an IPv6 literal, which needs brackets before the port: "::1" with 8123 gives
  // "[::1]:8123", the form used in URLs and Host headers.
  if (address.find(':') != std::string::npos) return fmt::format("[{}]:{}", address, port);
  return fmt::format("{}:{}", address, port);
}

const std::string* Header(const httplib::Request& req, const char* name) {
  // The pointer refers into `req` and is only read while the request is being handled.
  auto it = req.headers.find(name);  // httplib compares header names case-insensitively
  return it == req.headers.end() ? nullptr : &it->second;
}

void Refuse(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(reason + "\n", "text/plain; charset=utf-8");
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

UiServer::UiServer(PageCalls& calls, ServerOptions options)
    : calls_(calls), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {}

// Stopping here joins the listen thread, which uses the httplib::Server owned by this object,
// before that server is destroyed.
UiServer::~UiServer() { Stop(); }

Expected<std::unique_ptr<UiServer>> UiServer::Start(PageCalls& calls, ServerOptions options) {
  in6_addr any6{};
  in_addr any4{};
  const std::string address = options.address;
  // Only numeric addresses parse, so a name such as "localhost" fails here. IPv6 is tried only
  // when IPv4 parsing fails.
  const bool v4 = inet_pton(AF_INET, address.c_str(), &any4) == 1;
  const bool v6 = !v4 && inet_pton(AF_INET6, address.c_str(), &any6) == 1;
  if (!v4 && !v6) return Fail("listen on {}: not an IP address", address);
  if ((v4 && any4.s_addr == INADDR_ANY) || (v6 && IN6_IS_ADDR_UNSPECIFIED(&any6))) {
    return Fail("listen on {}: name one address of this machine, not every address", address);
  }
  if (options.token.empty()) {
    auto token = NewSessionToken();
    if (!token) return std::unexpected(token.error());
    options.token = std::move(*token);
  }

  // The constructor is private, so the object is created with new rather than make_unique.
  std::unique_ptr<UiServer> s(new UiServer(calls, std::move(options)));
  httplib::Server& svr = *s->server_;
  // Replaces httplib's default task queue with a pool of kServerThreads. Each open event stream
  // keeps one of these threads busy.
  svr.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  svr.set_payload_max_length(kMaxBody);
  // Port 0 lets the system choose. An explicit port yields itself on success and -1 on failure, so
  // both branches end in the single check below.
  int port = s->options_.port == 0
                 ? svr.bind_to_any_port(address)
                 : (svr.bind_to_port(address, s->options_.port) ? s->options_.port : -1);
  if (port <= 0) return Fail("listen on {}: could not bind a port", address);
  s->port_ = port;

  // Built after binding because each Host value includes the bound port. Both loopback names are
  // always listed, plus the listen address when it differs; for example "::1" on 8123 adds
  // "[::1]:8123".
  std::vector<std::string> hosts = {HostPort("127.0.0.1", port), HostPort("localhost", port)};
  if (address != "127.0.0.1") hosts.push_back(HostPort(address, port));
  s->guard_ = std::make_unique<RequestGuard>(s->options_.token, std::move(hosts));
  // The guard and routes are in place before the listen thread starts, so no request can arrive
  // without them.
  s->Route();
  // svr is captured by reference. It stays alive as long as `s`, whose destructor joins this
  // thread.
  s->thread_ = std::thread([&svr] { svr.listen_after_bind(); });
  return s;
}

std::string UiServer::URL() const {
  // Uses the listen address, which is always in the guard's host list, so the printed URL passes
  // the Host check.
  return "http://" + HostPort(options_.address, port_) + guard_->BasePath();
}

void UiServer::Stop() {
  // The hub is closed first; then the server is stopped and its thread joined.
  hub_.Close();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void UiServer::Route() {
  httplib::Server& svr = *server_;
  // These headers go on every response, including the guard's 403 refusals.
  svr.set_default_headers({
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });

  // Shared by the pre-routing handler and the route handlers, because the pre-routing verdict,
  // with its rest, is not passed on to them.
  auto verdict = [this](const httplib::Request& req) {
    return guard_->Check({req.method, req.path, Header(req, "Host"), Header(req, "Origin"),
                          Header(req, "Content-Type")});
  };
  svr.set_pre_routing_handler([verdict](const httplib::Request& req, httplib::Response& res) {
    GuardVerdict v = verdict(req);
    // Unhandled lets httplib continue to the GET and POST routes; Handled sends the 403 that was
    // just set.
    if (v.allowed) return httplib::Server::HandlerResponse::Unhandled;
    Refuse(res, 403, "forbidden: " + v.reason);
    return httplib::Server::HandlerResponse::Handled;
  });

  // The guard has already allowed this request, so v.rest holds the path after the token.
  svr.Get(".*", [this, verdict](const httplib::Request& req, httplib::Response& res) {
    const GuardVerdict v = verdict(req);
    const std::string_view rest = v.rest;
    if (rest == "api/events") {
      // fetch_add returns the old count, so a fifth stream sees 4, undoes its increment and gets
      // 503.
      if (streams_.fetch_add(1) >= kMaxStreams) {
        streams_.fetch_sub(1);
        Refuse(res, 503, "too many event streams");
        return;
      }
      // Released when the last copy of the provider goes, whatever ends the stream.
      auto slot = std::shared_ptr<void>(nullptr, [this](void*) { streams_.fetch_sub(1); });
      // Starting at the hub's current last id means the stream delivers only events published
      // after it opened. The values are shared so that each provider call sees what the previous
      // call left.
      auto next = std::make_shared<uint64_t>(hub_.LastID());
      auto greeted = std::make_shared<bool>(false);
      res.set_chunked_content_provider(
          "text/event-stream", [this, slot, next, greeted](size_t, httplib::DataSink& sink) {
            std::string out;
            // The first call sends "hello" with the current id at once, without waiting on the
            // hub.
            if (!*greeted) {
              *greeted = true;
              out = FormatServerSentEvent({*next, "hello", "{}"});
            } else {
              auto events = hub_.WaitAfter(*next, kKeepAlive);
              // Returning false ends the chunked response.
              if (!events) return false;
              for (const HubEvent& e : *events) {
                out += FormatServerSentEvent(e);
                *next = e.id;
              }
              // A wait that times out with no events sends an event-stream comment line, so the
              // loop comes back every kKeepAlive to test the connection.
              if (out.empty()) out = ": keep-alive\n\n";
            }
            // A closed connection ends the stream here, which drops the provider and with it the
            // slot.
            return sink.is_writable() && sink.write(out.data(), out.size());
          });
      return;
    }
    // Any other api path reached by GET is a call made with the wrong method.
    if (rest.starts_with("api/")) {
      Refuse(res, 405, "calls are POST requests");
      return;
    }
    // Every other remainder, including the empty one for the page root, is looked up as an
    // embedded file.
    auto asset = FindAsset(rest);
    if (!asset) {
      Refuse(res, 404, "not found");
      return;
    }
    res.set_content(asset->data.data(), asset->data.size(), std::string(asset->content_type));
  });

  svr.Post(".*", [this, verdict](const httplib::Request& req, httplib::Response& res) {
    const GuardVerdict v = verdict(req);
    const std::string_view rest = v.rest;
    // "api/events" is the GET-only stream, so posting to it is not a call.
    if (!rest.starts_with("api/") || rest == "api/events") {
      Refuse(res, 404, "not found");
      return;
    }
    // Strips "api/": "api/Scan" gives "Scan".
    const std::string_view method = rest.substr(4);
    CallAnswer answer =
        calls_.Call(method, req.body, [this](std::string_view name, const std::string& payload) {
          hub_.Publish(std::string(name), payload);
        });
    // Read after the call returns, so it covers every event the call published. answer.json is
    // inserted into the answer as is, so it must already be JSON text.
    const uint64_t through = hub_.LastID();
    // A refused call is still a good answer of the server (a status of 4xx would also make
    // the browser log an error): the page tells the two apart by the key.
    res.set_content(fmt::format("{{\"{}\":{},\"events_through\":{}}}",
                                answer.ok ? "value" : "error", answer.json, through),
                    "application/json");
  });
}

}  // namespace corvane::ui
