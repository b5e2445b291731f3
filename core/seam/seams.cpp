// The seams' absent behaviours, and the list of the seams not yet connected.
#include "core/seam/seams.h"

#include <iterator>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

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
