// The runtime's name hash (djb2, seed 5381, h = h * 33 + byte, 32-bit wrap).
#include <gtest/gtest.h>

#include <string>

#include "base/ny/ny.h"

namespace {

// Checks three hash functions against fixed reference values and against each other. Each row is
// hashed twice, once with ASCII capitals folded to lower case and once with the bytes as they are,
// so the two columns differ only where the text has capitals.
struct HashCase {
  const char* text;
  uint32_t folded;  // qmoNameHash
  uint32_t exact;   // qmoNameHashExact
};

// Reference values computed independently (Python, over the unsigned bytes).
const HashCase kCases[] = {
    {"", 5381u, 5381u},
    {"a", 177670u, 177670u},
    {"A", 177670u, 177638u},
    {"config", 4142165115u, 4142165115u},
    {"Config", 4142165115u, 2889832539u},
    {"Display", 315443099u, 1938141051u},
    {"qmoDeviceExit", 289407388u, 2413580636u},
    {"\xe9", 177806u, 177806u},  // bytes of 128 and above: unsigned, not folded
    {"\xc9", 177774u, 177774u},
};

TEST(QmoNameHash, Table) {
  for (const HashCase& c : kCases) {
    EXPECT_EQ(qmoNameHash(c.text), c.folded) << c.text;
    EXPECT_EQ(qmoNameHashExact(c.text), c.exact) << c.text;
  }
}

TEST(QmoNameHash, FoldsOnlyAsciiUpperCase) {
  EXPECT_EQ(qmoNameHash("SECTION.Key_1"), qmoNameHash("section.key_1"));
  EXPECT_NE(qmoNameHashExact("SECTION"), qmoNameHashExact("section"));
  // Each pair differs by 0x20 but sits just outside A to Z, so blindly setting that bit would make
  // them equal.
  EXPECT_NE(qmoNameHash("@"), qmoNameHash("`"));
  EXPECT_NE(qmoNameHash("["), qmoNameHash("{"));
}

TEST(QmoNameHash, WrapsAt32Bits) {
  const std::string long_(1000, 'z');
  uint64_t h = 5381;
  // Masking at each step keeps the 64-bit reference equal to 32-bit wrapping.
  for (unsigned char c : long_) h = (h * 33 + c) & 0xFFFFFFFFu;
  EXPECT_EQ(qmoNameHash(long_.c_str()), uint32_t(h));
}

TEST(QmoNameHashContinue, ContinuesFromTheSectionHash) {
  EXPECT_EQ(qmoNameHashContinue(5381u, "Display"), qmoNameHash("Display"));
  EXPECT_EQ(qmoNameHashContinue(qmoNameHash("section"), "Key"), qmoNameHash("sectionKey"));
  EXPECT_EQ(qmoNameHashContinue(qmoNameHash("section"), "Key"), 929231171u);
  EXPECT_EQ(qmoNameHashContinue(1234u, ""), 1234u);
  // Folding applies here too: 0 * 33 + 'a' is 97.
  EXPECT_EQ(qmoNameHashContinue(0u, "A"), 97u);
}

}  // namespace
