// Feeds arbitrary bytes to the file recogniser (first bytes, then the MP4/3GPP box
// walk) through a memory file; the answer must be one of the known ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/device/device.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "media/video/video.h"
#include "tests/fuzz/fuzz_runtime.h"

namespace {

void setUpOnce() noexcept { quillon::fuzz::startRuntimeOnce(QMO_MODULE_ERROR | QMO_MODULE_FILE); }

bool known(int32_t id) noexcept { return id >= 0 && id <= QMO_VIDEO_CODEC_SWF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  setUpOnce();
  qmoFile* f = qmoFileOpenFromMemory(const_cast<uint8_t*>(data), int64_t(size));
  if (f == nullptr) std::abort();
  int32_t container = 0, video = 0, audio = 0;
  const int32_t recognised = qmoVideoGetFileFormat(f, &container, &video, &audio);
  qmoFileClose(f);
  if (recognised != 0 && recognised != 1) std::abort();
  if (recognised == 1 && (!known(container) || !known(video) || !known(audio) || container == 0 || video == 0))
    std::abort();
  return 0;
}
