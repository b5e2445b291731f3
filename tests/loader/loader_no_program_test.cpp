// A host executable with no program placed: the load succeeds and leaves the marker
// that tells the run sequence there is nothing to enter.
#include <gtest/gtest.h>

#include "core/error/error.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace {

class NoProgram : public quillon::test::DeviceFixture {};

TEST_F(NoProgram, LoadsTheMarkerBlock) {
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CRYPTO), QMO_SUCCESS);
  qmoInitGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  EXPECT_EQ(g_qmo_code_offset, -1);
  EXPECT_EQ(g_qmo_entry, reinterpret_cast<const uint8_t*>(g_qmo_code));

  quillon::test::LogCapture log;
  NyQMO* qmo = NyQMORead(nullptr, nullptr, nullptr, 1);
  ASSERT_NE(qmo, nullptr) << log.text();
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(qmoLoaderNoProgram(qmo->code));
  EXPECT_EQ(g_qmo_code[0], QMO_NO_PROGRAM_MARKER);
  EXPECT_EQ(qmo->header.entryOffset, 0);
  NyQMOFree(qmo);
  qmoFreeGlobals(QMO_GLOBALS_EXEC, &g_qmoExecGlobals, sizeof g_qmoExecGlobals);
  qmoMemoryFinalise();
}

}  // namespace
