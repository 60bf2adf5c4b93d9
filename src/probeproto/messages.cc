/*
 * Encodes each control message as one line of JSON and decodes parsed values back into message
 * structs. Encoding uses ordered_json, so keys come out in the order written, with type first.
 * Decoding goes through decode, which requires an object, and field, which copies each key when
 * present and reports the first key of the wrong JSON type. A missing or null key leaves the
 * struct's default for that member in place.
 */
#include "probeproto/messages.h"

namespace corvane::probeproto {
namespace {

using Ordered = nlohmann::ordered_json;

// The trailing newline ends each message, and MessageReader skips it as white space between
// values.
std::string line(const Ordered& object) { return object.dump() + "\n"; }

// Reads `key` into `out` when present; a value of another JSON type is an error.
template <class T>
bool field(const nlohmann::json& object, const char* key, T& out, std::string& why) {
  auto it = object.find(key);
  // Absent and null keys are both accepted and leave out unchanged.
  if (it == object.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) {
      why = std::string(key) + ": not a string";
      return false;
    }
    out = it->get<std::string>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    // is_number_integer accepts signed and unsigned integers but not floats, so 3.0 is an error
    // for an integer field.
    if (!it->is_number_integer()) {
      why = std::string(key) + ": not an integer";
      return false;
    }
    out = it->get<int64_t>();
  } else {
    // The remaining instantiation is the list of doubles. is_number accepts integers too, so [1,
    // 2.5] decodes to 1.0 and 2.5.
    if (!it->is_array()) {
      why = std::string(key) + ": not a list";
      return false;
    }
    // out is cleared first, so the result holds only the numbers in the message.
    out.clear();
    for (const auto& v : *it) {
      if (!v.is_number()) {
        why = std::string(key) + ": not a list of numbers";
        return false;
      }
      out.push_back(v.get<double>());
    }
  }
  return true;
}

template <class M, class Fill>
Expected<M> decode(const char* name, const nlohmann::json& value, Fill fill) {
  if (!value.is_object()) return Fail("decode {}: not a JSON object", name);
  M m;
  std::string why;
  // fill chains field calls with &&, so the first mistyped key stops decoding and why names only
  // that key, e.g. "decode hello: version: not a string".
  if (!fill(m, why)) return Fail("decode {}: {}", name, why);
  return m;
}

}  // namespace

std::string EncodeMessage(const MsgHello& m) {
  // Keys are written in this order, type first, because ordered_json keeps insertion order.
  return line(Ordered{{"type", m.Type},
                      {"token", m.Token},
                      {"version", m.Version},
                      {"udp_port", m.UDPPort},
                      {"probes", m.Probes},
                      {"interval_ms", m.IntervalMS}});
}

std::string EncodeMessage(const MsgAccepted& m) {
  return line(Ordered{{"type", m.Type}, {"public_ip", m.PublicIP}, {"probe_udp", m.ProbeUDP}});
}

std::string EncodeMessage(const MsgRejected& m) {
  return line(Ordered{{"type", m.Type}, {"reason", m.Reason}});
}

std::string EncodeMessage(const MsgDone& m) {
  return line(
      Ordered{{"type", m.Type},
              {"sent", m.Sent},
              {"recv_echoes", m.RecvEchoes},
              {"recv_inbound", m.RecvInbound},
              {"rtt_samples_ms", Ordered::array_t(m.RTTSamples.begin(), m.RTTSamples.end())}});
}

std::string EncodeMessage(const MsgResults& m) {
  return line(Ordered{
      {"type", m.Type}, {"recv_from_scanner", m.RecvFromScan}, {"scanner_ext_udp", m.ScanExtUDP}});
}

std::string MessageType(const nlohmann::json& value) {
  // Returns an empty string for a non-object and for a missing or non-string type, so callers can
  // compare the result without checking it first.
  if (!value.is_object()) return "";
  auto it = value.find("type");
  if (it == value.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Expected<MsgHello> DecodeHello(const nlohmann::json& v) {
  return decode<MsgHello>("hello", v, [&](MsgHello& m, std::string& why) {
    // Every key is optional; a hello without a token decodes with Token left at its default.
    return field(v, "type", m.Type, why) && field(v, "token", m.Token, why) &&
           field(v, "version", m.Version, why) && field(v, "udp_port", m.UDPPort, why) &&
           field(v, "probes", m.Probes, why) && field(v, "interval_ms", m.IntervalMS, why);
  });
}

Expected<MsgAccepted> DecodeAccepted(const nlohmann::json& v) {
  return decode<MsgAccepted>("accepted", v, [&](MsgAccepted& m, std::string& why) {
    return field(v, "type", m.Type, why) && field(v, "public_ip", m.PublicIP, why) &&
           field(v, "probe_udp", m.ProbeUDP, why);
  });
}

Expected<MsgRejected> DecodeRejected(const nlohmann::json& v) {
  return decode<MsgRejected>("rejected", v, [&](MsgRejected& m, std::string& why) {
    return field(v, "type", m.Type, why) && field(v, "reason", m.Reason, why);
  });
}

Expected<MsgDone> DecodeDone(const nlohmann::json& v) {
  return decode<MsgDone>("done", v, [&](MsgDone& m, std::string& why) {
    return field(v, "type", m.Type, why) && field(v, "sent", m.Sent, why) &&
           field(v, "recv_echoes", m.RecvEchoes, why) &&
           field(v, "recv_inbound", m.RecvInbound, why) &&
           field(v, "rtt_samples_ms", m.RTTSamples, why);
  });
}

Expected<MsgResults> DecodeResults(const nlohmann::json& v) {
  return decode<MsgResults>("results", v, [&](MsgResults& m, std::string& why) {
    return field(v, "type", m.Type, why) && field(v, "recv_from_scanner", m.RecvFromScan, why) &&
           field(v, "scanner_ext_udp", m.ScanExtUDP, why);
  });
}

}  // namespace corvane::probeproto
