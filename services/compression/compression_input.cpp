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
  uint32_t have = s.peekLeft < wanted ? s.peekLeft : wanted;
  std::memmove(to, s.peek + s.peekPosition, have);
  s.peekPosition += have;
  s.peekLeft -= have;
  if (have == wanted || s.inputEnded) return have;
  const uint32_t rest = wanted - have;
  const uint32_t got = ask(s, to + have, rest);
  // A source that delivers less than it was asked for has ended: it is not asked again
  // (it may have nothing fresh to give). A stream finalised by its own callback takes
  // no more input either.
  if (got < rest || s.closing) s.inputEnded = 1;
  return s.closing ? 0 : have + got;
}

}  // namespace quillon::compression
