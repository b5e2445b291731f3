#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/seam/seams.h"

namespace {

// The calls into parts of the runtime that are not built yet. A step that builds
// one connects its seams and takes them off this list.
TEST(Seams, UnconnectedSeamsAreExactlyThese) {
  const std::vector<std::string> expected = {
      "qmoExtLookup 09",
      "qmoThreadExitIfCancelled 11",
      "qmoThreadsAvailable 11",
      "qmoThreadGetMainAppThread 11",
      "qmoAppThreadFinished 11",
      "qmoAppThreadCleanup 11",
      "qmoCallbacksRegister 12",
      "qmoCallbacksUnRegister 12",
      "qmoTimerInit_platform 12",
      "qmoTimerGetMs_internal 12",
      "qmoCallbacksInvoke 12",
      "qmoFileWrite 13",
      "qmoFileRead 13",
      "qmoFileTell 13",
      "qmoFileSeek 13",
      "qmoGL_available GL",
      "qmoDeviceGetUserOrientation 14",
      "qmoConfigGetScreenSize_platform 14",
      "qmoDebugErrorShow 16",
      "qmoDeviceInit_platform 17",
      "qmoDeviceTerminate_platform 17",
      "qmoDeviceGetInt_platform 17",
      "qmoDeviceGetString_platform 17",
      "qmoDeviceReadConfig_platform 17",
      "qmoDeviceNetworkCheckStart_platform 17",
      "qmoDeviceNetworkCheckStop_platform 17",
      "qmoDeviceBacklightOn_platform 17",
  };
  std::vector<std::string> actual;
  for (const auto& s : quillon::unconnectedSeams()) actual.push_back(std::string(s.name) + " " + s.connectedBy);
  EXPECT_EQ(actual, expected);
}

}  // namespace
