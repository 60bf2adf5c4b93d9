// libFuzzer target: the SIP mirror on arbitrary requests: what it reads as OPTIONS holds views
// inside the request, its answer is never larger than the request, and the scanner reads that
// answer back with the values the mirror copied.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "probeproto/sip_mirror.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::probeproto;
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseSIPMirrorRequest(request);
  (void)ParseSIPMirrorAnswer(request);
  (void)SIPMessageLength(request);
  if (!parsed) return 0;
  for (std::string_view v :
       {parsed->via, parsed->contact, parsed->from, parsed->call_id, parsed->cseq}) {
    if (!inside(v, request)) std::abort();
  }
  const std::string answer = FormatSIPMirrorAnswer(*parsed, "198.18.0.1:5060", request.size());
  if (answer.size() > request.size()) std::abort();
  if (answer.empty()) return 0;
  auto seen = ParseSIPMirrorAnswer(answer);
  if (!seen || seen->via != parsed->via || seen->contact != parsed->contact ||
      seen->from != parsed->from || seen->source != "198.18.0.1:5060") {
    std::abort();
  }
  return 0;
}
