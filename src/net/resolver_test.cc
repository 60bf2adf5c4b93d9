/*
 * Covers literal detection, lookups through the hosts file, refused inputs and a context that has
 * already ended, without DNS traffic.
 */
#include "net/resolver.h"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

TEST(ResolverTest, RecognisesIPLiterals) {
  for (const char* ip : {"127.0.0.1", "10.255.0.1", "::1", "2001:db8::5", "::ffff:1.2.3.4"}) {
    EXPECT_TRUE(IsIPLiteral(ip)) << ip;
  }
  // Rejected: too few parts, a leading zero, brackets, a zone, an octet above 255 and trailing
  // space, all as inet_pton reads them.
  for (const char* host :
       {"", "localhost", "1.2.3", "01.2.3.4", "[::1]", "fe80::1%lo", "256.1.1.1", "1.2.3.4 "}) {
    EXPECT_FALSE(IsIPLiteral(host)) << host;
  }
}

TEST(ResolverTest, LiteralsNeedNoLookup) {
  auto addrs = LookupHost(Context(), "127.0.0.1");
  ASSERT_TRUE(addrs);
  EXPECT_EQ(*addrs, std::vector<std::string>{"127.0.0.1"});
}

// "localhost" comes from the hosts file, so no query leaves the machine.
TEST(ResolverTest, ForwardAndReverseThroughTheHostsFile) {
  auto addrs = LookupHost(Context(), "localhost");
  ASSERT_TRUE(addrs) << addrs.error().message;
  ASSERT_FALSE(addrs->empty());
  EXPECT_NE(std::find(addrs->begin(), addrs->end(), "127.0.0.1"), addrs->end());

  auto name = LookupAddr(Context(), "127.0.0.1");
  ASSERT_TRUE(name) << name.error().message;
  EXPECT_EQ(*name, "localhost");
}

TEST(ResolverTest, RefusedInputs) {
  // An empty host is refused before any worker starts, with the resolver's no-name text.
  auto empty = LookupHost(Context(), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "lookup : Name or service not known");
  auto bad = LookupAddr(Context(), "not-an-ip");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "lookup not-an-ip: not an IP address");
}

TEST(ResolverTest, EndedContextStopsTheWait) {
  // Cancelled before the call, so RunLookup fails on its first check and no worker starts.
  Canceller canceller;
  canceller.Cancel();
  auto addrs = LookupHost(canceller.context(), "localhost");
  ASSERT_FALSE(addrs);
  EXPECT_EQ(addrs.error().message, "lookup localhost: context canceled");
}

}  // namespace
}  // namespace corvane::net
