// The control messages of the probe protocol: newline-delimited compact JSON objects on a TCP
// connection, keys in field order. The scanner speaks first (hello), the server answers
// (accepted or rejected); after the media exchange the scanner reports (done) and the server
// answers with what it saw (results). Both sides compare "type" values exactly.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"

namespace corvane::probeproto {

inline constexpr char kTypeHello[] = "hello";
inline constexpr char kTypeAccepted[] = "accepted";
inline constexpr char kTypeRejected[] = "rejected";
inline constexpr char kTypeDone[] = "done";
inline constexpr char kTypeResults[] = "results";

/// The protocol version a hello carries.
inline constexpr char kProtocolVersion[] = "1";

struct MsgHello {
  std::string Type = kTypeHello;
  std::string Token;  // secret: never logged
  std::string Version = kProtocolVersion;
  int64_t UDPPort = 0;  // local port of the scanner's media socket
  int64_t Probes = 30;
  int64_t IntervalMS = 100;
};

struct MsgAccepted {
  std::string Type = kTypeAccepted;
  std::string PublicIP;  // the scanner's address as the server sees the control connection
  int64_t ProbeUDP = 0;  // the server's media port, on the control connection's host
};

struct MsgRejected {
  std::string Type = kTypeRejected;
  std::string Reason;
};

struct MsgDone {
  std::string Type = kTypeDone;
  int64_t Sent = 0;
  int64_t RecvEchoes = 0;
  int64_t RecvInbound = 0;
  std::vector<double> RTTSamples;  // milliseconds, in order of arrival
};

struct MsgResults {
  std::string Type = kTypeResults;
  int64_t RecvFromScan = 0;  // scanner packets the server received
  std::string ScanExtUDP;    // "host:port" they came from
};

/// One compact JSON object and a line feed.
std::string EncodeMessage(const MsgHello& m);
std::string EncodeMessage(const MsgAccepted& m);
std::string EncodeMessage(const MsgRejected& m);
std::string EncodeMessage(const MsgDone& m);
std::string EncodeMessage(const MsgResults& m);

/// The "type" member of an object; "" when there is none or it is not a string.
std::string MessageType(const nlohmann::json& value);

/// A message read from a decoded JSON value. Absent keys keep their defaults; a key of the
/// wrong JSON type, or a value that is not an object, fails with "decode <type>: <reason>".
/// The "type" key is read like any other; callers compare it.
Expected<MsgHello> DecodeHello(const nlohmann::json& value);
Expected<MsgAccepted> DecodeAccepted(const nlohmann::json& value);
Expected<MsgRejected> DecodeRejected(const nlohmann::json& value);
Expected<MsgDone> DecodeDone(const nlohmann::json& value);
Expected<MsgResults> DecodeResults(const nlohmann::json& value);

}  // namespace corvane::probeproto
