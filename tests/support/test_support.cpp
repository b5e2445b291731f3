// Virtual time and log capture for tests.
#include "tests/support/test_support.h"

#include <sys/wait.h>

#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace quillon::test {

VirtualTime::VirtualTime() noexcept { platform::clockUseVirtualTime(); }
VirtualTime::~VirtualTime() { platform::clockUseRealTime(); }
void VirtualTime::advance(unsigned long long ms) noexcept { platform::clockAdvanceMs(ms); }
void VirtualTime::setNow(unsigned long long ms) noexcept { platform::clockSetVirtualMs(ms); }

LogCapture::LogCapture() noexcept { platform::logClearCapture(); }
std::string LogCapture::text() const { return platform::logCaptured(); }

CommandResult runCommand(const std::string& command) {
  CommandResult r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  // Reads to the end of the output before pclose, so that a command with more to print is not cut
  // off by a closed pipe; append takes the length, so zero bytes in the output are kept.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int raw = pclose(p);
  // A command ended by a signal keeps status -1; one the shell cannot find gives 127.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  return r;
}

}  // namespace quillon::test
