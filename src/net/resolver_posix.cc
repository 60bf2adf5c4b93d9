/*
 * Resolves names and addresses with getaddrinfo and getnameinfo on detached worker threads, so a
 * caller's wait ends with its context. RunLookup starts the worker and waits on an eventfd; the
 * worker fills a shared LookupJob under its mutex and signals once done. ResolveEndpoints turns IP
 * literals straight into endpoints and refuses empty or NUL-containing hosts; LookupHost and
 * LookupAddr build the text results on top.
 */
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/address.h"
#include "net/resolver.h"
#include "net/socket_posix.h"

namespace corvane::net {
namespace posix {
namespace {

// One lookup on its own thread. The mutex hands the results over; the eventfd only wakes the
// waiting caller, which may have left already, in which case the last owner frees the job.
struct LookupJob {
  std::mutex mu;
  int rc = 0;
  int sys_errno = 0;
  std::vector<Endpoint> endpoints;
  std::string name;
  ScopedFd done_fd;
};

std::string ResolverText(int rc, int sys_errno) {
  if (rc == EAI_SYSTEM) return ErrnoText(sys_errno);
  return gai_strerror(rc);
}

template <class Work>
Expected<std::shared_ptr<LookupJob>> RunLookup(const Context& ctx, Work work) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  auto job = std::make_shared<LookupJob>();
  job->done_fd.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (job->done_fd.get() < 0) return Fail("eventfd: {}", ErrnoText(errno));
  try {
    // The worker's copy of the shared pointer keeps the job, its mutex and eventfd alive after the
    // caller returns early.
    std::thread([job, work] {
      {
        std::lock_guard lock(job->mu);
        work(*job);
      }
      // Signalling only after the results are written means the caller, once woken, finds them
      // complete under the mutex.
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(job->done_fd.get(), &one, sizeof one);
    }).detach();
  } catch (const std::system_error& e) {
    return Fail("start lookup worker: {}", e.what());
  }
  if (auto ready = WaitReady(ctx, job->done_fd.get(), POLLIN, std::nullopt); !ready) {
    return std::unexpected(ready.error());
  }
  return job;
}

void ForwardLookup(const std::string& host, LookupJob& job) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* list = nullptr;
  job.rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  // errno is saved at once, for EAI_SYSTEM; later calls may change it.
  job.sys_errno = errno;
  if (job.rc != 0) return;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Only IPv4 and IPv6 entries that fit an Endpoint are kept.
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint ep;
    std::memcpy(&ep.addr, ai->ai_addr, ai->ai_addrlen);
    ep.len = ai->ai_addrlen;
    job.endpoints.push_back(ep);
  }
  freeaddrinfo(list);
}

void SetPort(Endpoint& ep, uint16_t port) {
  if (ep.family() == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&ep.addr)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&ep.addr)->sin6_port = htons(port);
  }
}

// Hosts that must never reach the resolver: an empty name would be read as "this machine" by
// some callers, and an embedded NUL would silently shorten the name.
std::optional<Error> RefuseHost(const std::string& host) {
  // Formatted like a resolver failure for the empty host, with the resolver's no-such-name text.
  if (host.empty()) return Error{"lookup : " + std::string(gai_strerror(EAI_NONAME))};
  if (host.find('\0') != std::string::npos) return Error{"lookup: invalid host name"};
  return std::nullopt;
}

}  // namespace

Expected<std::vector<Endpoint>> ResolveEndpoints(const Context& ctx, const std::string& host,
                                                 uint16_t port) {
  // Literals come first, so they skip both the refusal checks and the worker thread.
  if (auto literal = LiteralEndpoint(host, port)) return std::vector<Endpoint>{*literal};
  if (auto refused = RefuseHost(host)) return std::unexpected(*refused);
  auto job = RunLookup(ctx, [host](LookupJob& j) { ForwardLookup(host, j); });
  if (!job) return Wrap("lookup " + host, job.error());
  std::lock_guard lock((*job)->mu);
  // The worker has signalled, so its results are final; the lock only orders the reads after its
  // writes.
  if ((*job)->rc != 0) {
    return Fail("lookup {}: {}", host, ResolverText((*job)->rc, (*job)->sys_errno));
  }
  std::vector<Endpoint> out = (*job)->endpoints;
  // Every entry may have been filtered out above, leaving no address to return.
  if (out.empty()) return Fail("lookup {}: {}", host, gai_strerror(EAI_NODATA));
  for (auto& ep : out) SetPort(ep, port);
  return out;
}

}  // namespace posix

bool IsIPLiteral(std::string_view host) {
  return posix::LiteralEndpoint(std::string(host), 0).has_value();
}

Expected<std::vector<std::string>> LookupHost(const Context& ctx, const std::string& host) {
  // A literal comes back exactly as written: "0::1" stays "0::1", not "::1".
  if (IsIPLiteral(host)) return std::vector<std::string>{host};
  auto endpoints = posix::ResolveEndpoints(ctx, host, 0);
  if (!endpoints) return std::unexpected(endpoints.error());
  std::vector<std::string> out;
  for (const auto& ep : *endpoints) {
    std::string ip = posix::EndpointIP(ep.sa(), ep.len);
    // Addresses that cannot be printed are dropped, and each text is kept once in first-seen
    // order; two entries for the same address yield one text.
    if (!ip.empty() && std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
  }
  return out;
}

Expected<std::string> ResolveUDPAddr(const Context& ctx, std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return std::unexpected(hp.error());
  auto ips = LookupHost(ctx, hp->host);
  if (!ips) return std::unexpected(ips.error());
  return JoinHostPort(ips->front(), hp->port);
}

Expected<std::string> LookupAddr(const Context& ctx, const std::string& ip) {
  auto literal = posix::LiteralEndpoint(ip, 0);
  if (!literal) return Fail("lookup {}: not an IP address", ip);
  auto job = posix::RunLookup(ctx, [ep = *literal](posix::LookupJob& j) {
    char name[NI_MAXHOST];
    // NI_NAMEREQD turns a missing name into an error instead of the numeric text.
    j.rc = getnameinfo(ep.sa(), ep.len, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    j.sys_errno = errno;
    if (j.rc == 0) j.name = name;
  });
  if (!job) return Wrap("lookup " + ip, job.error());
  std::lock_guard lock((*job)->mu);
  if ((*job)->rc != 0) {
    return Fail("lookup {}: {}", ip, posix::ResolverText((*job)->rc, (*job)->sys_errno));
  }
  std::string name = (*job)->name;
  // A fully qualified answer such as "host.example." loses its final dot.
  if (name.ends_with('.')) name.pop_back();
  return name;
}

}  // namespace corvane::net
