/*
 * Treats the network as isolated only when listing interfaces succeeds and every listed interface
 * is loopback.
 */
#include "tests/net_peers/isolation.h"

#include <algorithm>

#include "net/interfaces.h"

namespace corvane::net_peers {

bool InIsolatedNetwork() {
  auto list = net::Interfaces();
  return list && std::all_of(list->begin(), list->end(),
                             [](const net::Interface& i) { return i.loopback; });
}

}  // namespace corvane::net_peers
