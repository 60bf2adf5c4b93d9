// libFuzzer target: the control-message reader on arbitrary streams, fed in two pieces: it returns
// values or an error, never buffers past its limit, and every value decodes (or fails) as each
// message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "probeproto/message_reader.h"
#include "probeproto/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::probeproto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MessageReader reader(4096);
  const size_t split = size > 0 ? data[0] % (size + 1) : 0;
  for (std::string_view piece : {text.substr(0, split), text.substr(split)}) {
    reader.Append(piece);
    for (;;) {
      auto next = reader.Next();
      if (!next || !*next) break;
      const nlohmann::json& v = **next;
      (void)MessageType(v);
      (void)DecodeHello(v);
      (void)DecodeAccepted(v);
      (void)DecodeRejected(v);
      (void)DecodeDone(v);
      (void)DecodeResults(v);
    }
    if (reader.Buffered() > 4096 + piece.size()) std::abort();
  }
  return 0;
}
