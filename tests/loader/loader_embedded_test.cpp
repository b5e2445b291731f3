// The image this test executable carries in its own reserved sections.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "tests/loader/loader_image.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::test;

// Loads the image linked into this executable and compares it byte by byte with the packed files
// for the host architecture, then checks that an image set by a test overrides the executable's
// sections until it is cleared. The first test asks for metadata and addresses before the load, so
// that the pointers the loader returns can be held against them. The second one only asks the
// platform half for its answers and loads nothing, so it needs no fixture.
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
  // The data lies directly behind the code, and its size is all the rest of the image, the tail
  // that has no bytes in the packed files included.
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
  // Protection applies to whole pages, so this and the check above can both hold only if code and
  // data share no page.
  EXPECT_EQ(permissionsAt(qmo->code + qmo->ext.codeSize).substr(0, 2), "rw");
}

// A test image takes the place of the executable's sections in every answer of the
// platform half, and clearing it brings the sections back.
TEST(LoaderPlatform, AnswersForATestImageWhileOneIsSet) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto* span = static_cast<uint8_t*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(span, MAP_FAILED);
  const uint8_t block[8] = {};
  // Code at the span's start, 128 bytes of data 64 bytes in, the metadata, no protection of the
  // code, and a code section of 64 bytes.
  const qmoLoaderImage image{span, span + 64, 128, block, sizeof block, false, 64};
  qmoLoaderUseImage_platform(&image);
  uint8_t* code = nullptr;
  uint64_t data = 0;
  uint32_t dataSize = 0, section = 0, metaSize = 0;
  const uint8_t* meta = nullptr;
  EXPECT_EQ(qmoLoaderPlaceImage_platform(&code, &data, &dataSize, &section), 0);
  EXPECT_EQ(code, span);
  EXPECT_EQ(data, reinterpret_cast<uint64_t>(span + 64));
  EXPECT_EQ(dataSize, 128u);
  EXPECT_EQ(section, 64u);
  EXPECT_EQ(qmoLoaderGetMetaBlock_platform(&meta, &metaSize), 0);
  EXPECT_EQ(meta, block);
  EXPECT_EQ(metaSize, sizeof block);
  EXPECT_EQ(qmoLoaderProtectCode_platform(span, uint32_t(page)), 0);
  EXPECT_EQ(permissionsAt(span).substr(0, 2), "rw") << "an image that does not ask for it stays writable";

  // Cleared before the span is unmapped, so the platform half does not go on answering with its
  // addresses.
  qmoLoaderUseImage_platform(nullptr);
  uint64_t ownData = 0;
  uint32_t ownSize = 0;
  ASSERT_EQ(qmoGetDataLoadAddress(&ownData, &ownSize), 0);
  EXPECT_EQ(qmoLoaderPlaceImage_platform(&code, &data, &dataSize, &section), 0);
  EXPECT_EQ(code, g_qmo_entry);
  EXPECT_EQ(data, ownData);
  EXPECT_EQ(dataSize, ownSize);
  EXPECT_EQ(qmoLoaderGetMetaBlock_platform(&meta, &metaSize), 0);
  EXPECT_NE(meta, block);
  munmap(span, page);
}

}  // namespace
