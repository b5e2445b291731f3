// Virtual time and log capture for tests.
#include "tests/support/test_support.h"

#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace quillon::test {

VirtualTime::VirtualTime() noexcept { platform::clockUseVirtualTime(); }
VirtualTime::~VirtualTime() { platform::clockUseRealTime(); }
void VirtualTime::advance(unsigned long long ms) noexcept { platform::clockAdvanceMs(ms); }
void VirtualTime::setNow(unsigned long long ms) noexcept { platform::clockSetVirtualMs(ms); }

LogCapture::LogCapture() noexcept { platform::logClearCapture(); }
std::string LogCapture::text() const { return platform::logCaptured(); }

}  // namespace quillon::test
