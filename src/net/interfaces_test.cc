#include "net/interfaces.h"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

TEST(InterfacesTest, ListsLoopbackWithItsAddress) {
  auto list = Interfaces();
  ASSERT_TRUE(list) << list.error().message;
  auto lo = std::find_if(list->begin(), list->end(), [](const Interface& i) { return i.loopback; });
  ASSERT_NE(lo, list->end());
  EXPECT_TRUE(lo->up);
  EXPECT_GT(lo->index, 0);
  EXPECT_EQ(lo->hardware_address, "");
  auto v4 = std::find_if(lo->addresses.begin(), lo->addresses.end(),
                         [](const InterfaceAddress& a) { return a.ip == "127.0.0.1"; });
  ASSERT_NE(v4, lo->addresses.end());
  EXPECT_EQ(v4->prefix_length, 8);
  for (const Interface& i : *list) {
    EXPECT_FALSE(i.name.empty());
    if (!i.hardware_address.empty()) {
      // Six hex pairs and five colons make 17.
      EXPECT_EQ(i.hardware_address.size(), 17u) << i.name;
    }
  }
}

}  // namespace
}  // namespace corvane::net
