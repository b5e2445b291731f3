#include <gtest/gtest.h>

#include "platform/log/log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Runtime messages are checked through the capture; keep the test output readable.
  quillon::platform::logSetEcho(false);
  return RUN_ALL_TESTS();
}
