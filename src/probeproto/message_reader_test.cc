/*
 * Tests how MessageReader splits a byte stream into JSON values: values spanning several Append
 * calls, quotes and braces inside strings, and each refusal the reader reports.
 */
#include "probeproto/message_reader.h"

#include <gtest/gtest.h>

#include "probeproto/messages.h"

namespace corvane::probeproto {
namespace {

TEST(MessageReaderTest, ConsecutiveValuesAcrossChunks) {
  MessageReader r;
  // The escaped quote and the closing brace inside the string must not end the object, because
  // depth counting skips string contents.
  r.Append(R"({"type":"accepted","public_ip":"a\"}"} )");
  r.Append("\n  {\"type\":");
  auto first = r.Next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((**first)["public_ip"], "a\"}");
  auto second = r.Next();
  ASSERT_TRUE(second);
  // The second object is cut off after "type": so Next succeeds with no value rather than failing.
  EXPECT_FALSE(*second);  // incomplete: waits for more
  r.Append("\"results\"}");
  second = r.Next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(MessageType(**second), "results");
  EXPECT_EQ(r.Buffered(), 0u);
}

TEST(MessageReaderTest, Refusals) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"{\"type\":", ""},  // incomplete, not an error yet
      {std::string(kMaxMessageBytes, ' ') + "{" + std::string(kMaxMessageBytes, 'x'),
       "message longer than 16384 bytes"},
      {"\"" + std::string(kMaxMessageBytes + 10, 'x'), "message longer than 16384 bytes"},
      {std::string(kMaxMessageDepth + 1, '['), "message nested too deeply"},
      {"{\"a\":}\n", "invalid JSON"},
      {"{]}\n", "invalid JSON"},
      {"nonsense\n", "invalid JSON"},
  };
  for (const Case& c : cases) {
    MessageReader r;
    r.Append(c.input);
    auto v = r.Next();
    if (c.error.empty()) {
      ASSERT_TRUE(v) << c.input;
      EXPECT_FALSE(*v);
    } else {
      ASSERT_FALSE(v) << c.input.substr(0, 40);
      EXPECT_EQ(v.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace corvane::probeproto
