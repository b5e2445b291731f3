// The image this test executable carries in its own reserved sections.
#include <gtest/gtest.h>

#include <string>

#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "tests/loader/loader_image.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::test;

class EmbeddedImage : public LoaderFixture {};

// Loaded once: a second load would move the data pointers again.
TEST_F(EmbeddedImage, LoadsFromTheExecutablesSections) {
  const Packed packed = readPacked(std::string("prog_") + QUILLON_HOST_ARCH);
  const uint8_t* meta = nullptr;
  uint32_t metaSize = 0;
  ASSERT_EQ(qmoLoaderGetMetaBlock_platform(&meta, &metaSize), 0);
  ASSERT_EQ(metaSize, packed.meta.size());
  EXPECT_EQ(std::memcmp(meta, packed.meta.data(), metaSize), 0);

  uint64_t disp = 1, data = 0;
  uint32_t dataSize = 0;
  ASSERT_EQ(qmoCalculateLoadDisp(&disp), 0);
  ASSERT_EQ(qmoGetDataLoadAddress(&data, &dataSize), 0);
  EXPECT_EQ(data, reinterpret_cast<uint64_t>(g_qmo_entry) + packed.code.size());
  EXPECT_EQ(dataSize, packed.totalSize() - packed.code.size());
  EXPECT_EQ(permissionsAt(g_qmo_entry).substr(0, 2), "rw");

  LogCapture log;
  NyQMO* qmo = keep(NyQMORead(nullptr, nullptr, nullptr, 1));
  ASSERT_NE(qmo, nullptr) << log.text();
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(qmo->code, g_qmo_entry);
  EXPECT_EQ(reinterpret_cast<uint64_t>(qmo->data), data);
  EXPECT_FALSE(qmoLoaderNoProgram(qmo->code));
  EXPECT_EQ(g_qmoExecGlobals.applicationSize, packed.totalSize());
  expectLoaded(qmo->code, packed);
  // The code is read-only and executable now; the data stays writable.
  EXPECT_EQ(permissionsAt(qmo->code).substr(0, 3), "r-x");
  EXPECT_EQ(permissionsAt(qmo->code + qmo->ext.codeSize).substr(0, 2), "rw");
}

}  // namespace
