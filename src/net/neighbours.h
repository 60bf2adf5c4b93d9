// The system's neighbour (ARP) table as text: the kernel's table where the system exposes one
// (/proc/net/arp on Linux, present even where no `arp` tool is installed), else the output of
// `arp -a` (Windows, macOS, BSD).
#pragma once

#include <string>

#include "base/error.h"
#include "net/context.h"

namespace corvane::net {

struct NeighbourTable {
  std::string format;  // "proc" (/proc/net/arp) or "arp -a"
  std::string text;
};

/// Errors: "arp -a: %w" when the tool cannot run or exits with an error.
Expected<NeighbourTable> ReadNeighbourTable(const Context& ctx);

}  // namespace corvane::net
