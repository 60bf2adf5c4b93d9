/*
 * Tests the control-message codec: each message encodes as one compact JSON line with keys in
 * field order and defaults filled in, a done message survives an encode and decode round trip, and
 * decoding reports absent keys, wrongly typed keys and non-object values in a fixed way.
 */
#include "probeproto/messages.h"

#include <gtest/gtest.h>

namespace corvane::probeproto {
namespace {

// Only Token and UDPPort are set, so the expected line also pins the defaults: version "1", 30
// probes and an interval of 100 ms.
TEST(MessagesTest, EncodedInFieldOrderOneLineEach) {
  EXPECT_EQ(
      EncodeMessage(MsgHello{.Token = "t", .UDPPort = 5000}),
      R"({"type":"hello","token":"t","version":"1","udp_port":5000,"probes":30,"interval_ms":100})"
      "\n");
  EXPECT_EQ(EncodeMessage(MsgAccepted{.PublicIP = "198.18.0.1", .ProbeUDP = 7091}),
            R"({"type":"accepted","public_ip":"198.18.0.1","probe_udp":7091})"
            "\n");
  EXPECT_EQ(EncodeMessage(MsgRejected{.Reason = "bad token"}),
            R"({"type":"rejected","reason":"bad token"})"
            "\n");
  // An empty RTTSamples is still written, as an empty array rather than left out.
  EXPECT_EQ(EncodeMessage(MsgDone{.Sent = 30, .RecvEchoes = 2, .RecvInbound = 1}),
            R"({"type":"done","sent":30,"recv_echoes":2,"recv_inbound":1,"rtt_samples_ms":[]})"
            "\n");
  // Only the sample array is matched here, which pins how the doubles are written without
  // repeating the rest of the line.
  EXPECT_EQ(
      EncodeMessage(MsgDone{.RTTSamples = {0.5, 12.25}}).find(R"("rtt_samples_ms":[0.5,12.25])") !=
          std::string::npos,
      true);
  EXPECT_EQ(EncodeMessage(MsgResults{.RecvFromScan = 30, .ScanExtUDP = "198.18.0.1:4000"}),
            R"({"type":"results","recv_from_scanner":30,"scanner_ext_udp":"198.18.0.1:4000"})"
            "\n");
}

TEST(MessagesTest, DecodeRoundTripAndTypeErrors) {
  auto done = DecodeDone(nlohmann::json::parse(EncodeMessage(
      MsgDone{.Sent = 30, .RecvEchoes = 29, .RecvInbound = 28, .RTTSamples = {1.5}})));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->RecvEchoes, 29);
  EXPECT_EQ(done->RTTSamples, std::vector<double>{1.5});

  auto accepted = DecodeAccepted(nlohmann::json::parse(R"({"type":"accepted"})"));
  ASSERT_TRUE(accepted);  // absent keys keep their zero values
  EXPECT_EQ(accepted->ProbeUDP, 0);

  // A string where an integer belongs is not coerced; the error names the message type, then the
  // key.
  EXPECT_EQ(DecodeAccepted(nlohmann::json::parse(R"({"probe_udp":"7091"})")).error().message,
            "decode accepted: probe_udp: not an integer");
  EXPECT_EQ(DecodeHello(nlohmann::json::parse("[1]")).error().message,
            "decode hello: not a JSON object");
  // A type that is not a string reads as "", which a caller compares like any unknown type.
  EXPECT_EQ(MessageType(nlohmann::json::parse(R"({"type":7})")), "");
  EXPECT_EQ(MessageType(nlohmann::json::parse(R"({"type":"results"})")), "results");
}

}  // namespace
}  // namespace corvane::probeproto
