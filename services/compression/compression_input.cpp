// Input of a stream: the bytes kept by the detection, then the stream's read callback.
#include <cstring>

#include "core/callbacks/callbacks.h"
#include "services/compression/compression_internal.h"

namespace quillon::compression {

namespace {

// One ask of the source. The result is clamped to what was asked; a negative one
// counts as nothing.
uint32_t ask(qmoDecompressionStruct& s, uint8_t* to, uint32_t wanted) noexcept {
  qmoDecompressionReadInfo info{reinterpret_cast<uint64_t>(to), wanted};
  s.busy = 1;
  const int32_t got =
      s.directCall ? s.read(&info, s.userData)
                   : int32_t(qmoCallbacksInvoke(reinterpret_cast<void*>(s.read), reinterpret_cast<uint64_t>(&info),
                                                reinterpret_cast<uint64_t>(s.userData), 0, 0, 0));
  s.busy = 0;
  if (got <= 0) return 0;
  return uint32_t(got) < wanted ? uint32_t(got) : wanted;
}

}  // namespace

uint32_t takeInput(qmoDecompressionStruct& s, uint8_t* to, uint32_t wanted) noexcept {
  if (wanted == 0) return 0;
  if (s.peekLeft > 0) {
    const uint32_t n = s.peekLeft < wanted ? s.peekLeft : wanted;
    std::memmove(to, s.peek + s.peekPosition, n);
    s.peekPosition += n;
    s.peekLeft -= n;
    return n;
  }
  if (s.inputEnded) return 0;
  const uint32_t got = ask(s, to, wanted);
  // A stream finalised by its own callback takes no more input.
  if (got == 0 || s.closing) s.inputEnded = 1;
  return s.closing ? 0 : got;
}

uint32_t takeInputFully(qmoDecompressionStruct& s, uint8_t* to, uint32_t wanted) noexcept {
  uint32_t have = 0;
  while (have < wanted) {
    const uint32_t got = takeInput(s, to + have, wanted - have);
    if (got == 0) break;
    have += got;
  }
  return have;
}

}  // namespace quillon::compression
