/*
 * Reads the neighbour table from /proc/net/arp when readable, otherwise from `arp -a` output,
 * treating a failed run or non-zero exit as an error.
 */
#include "net/file.h"
#include "net/neighbours.h"
#include "net/process.h"

namespace corvane::net {

Expected<NeighbourTable> ReadNeighbourTable(const Context& ctx) {
  if (auto proc = ReadFile("/proc/net/arp")) return NeighbourTable{"proc", std::move(*proc)};
  auto run = RunProcess(ctx, {"arp", "-a"});
  if (!run) return Wrap("arp -a", run.error());
  if (run->exit_code != 0) return Fail("arp -a: exit status {}", run->exit_code);
  return NeighbourTable{"arp -a", std::move(run->stdout_text)};
}

}  // namespace corvane::net
