// The seams' absent behaviours, and the list of the seams not yet connected.
#include "core/seam/seams.h"

#include <iterator>

#include "core/device/device.h"
#include "core/memory/memory.h"
#include "base/ny/ny.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "core/file/file.h"

namespace quillon {
namespace seam {

Seam<void()> qmoKeyboardUpdate{[]() noexcept {}};

}  // namespace seam

namespace {

constexpr SeamEntry kUnconnected[] = {
    {"qmoKeyboardUpdate", "Keyboard"},
};

}  // namespace

std::span<const SeamEntry> unconnectedSeams() noexcept { return kUnconnected; }

}  // namespace quillon
