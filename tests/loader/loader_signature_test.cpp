// The optional signature: checked only with an active key, over the bytes of the image
// that the header's flag selects.
#include <gtest/gtest.h>

#include <string>

#include "core/loader/loader.h"
#include "core/loader/qmo_image.h"
#include "tests/loader/loader_image.h"
#include "tests/support/test_support.h"

namespace {

using namespace quillon::test;

// Checks when the loader demands a signature and which bytes it covers. Images are edited, given a
// signature block, signed with a key made at run time and loaded with that key active; a change
// made after signing must be refused exactly where the digest reaches it. The order matters: the
// header is itself covered, so its fields must be final before signing. The last test does the
// same with an image the packer signed and the key belonging to it.
constexpr const char* kRequired = "Signature required on qmo file";
constexpr const char* kIncorrect = "Incorrect signature in qmo file";

class Signature : public LoaderFixture {
 protected:
  Packed packed_ = readPacked(std::string("prog_") + QUILLON_HOST_ARCH);

  // A signed image, flagged or not, loaded with the run-time key active.
  NyQMO* loadSigned(MemoryImage& image, bool flagged, std::string* log = nullptr) {
    // The flag is set before signing because it selects the bytes to digest and is digested
    // itself.
    image.setHeader(56, flagged ? QMO_HEADER_FLAG_SIGNED_META : 0);
    image.addSignatureBlock();
    RunTimeKey::get().sign(image);
    return loadWithKey(image, log);
  }
  NyQMO* loadWithKey(MemoryImage& image, std::string* log = nullptr) {
    qmoLoaderUseKey_platform(&RunTimeKey::get().key());
    LogCapture capture;
    NyQMO* qmo = keep(image.load());
    // Copied out here because the capture ends with this function.
    if (log != nullptr) *log = capture.text();
    return qmo;
  }
};

TEST_F(Signature, InactiveKeyChecksNothing) {
  MemoryImage image(packed_);
  image.addSignatureBlock();  // all zero: would never verify
  LogCapture log;
  ASSERT_NE(keep(image.load()), nullptr);
  EXPECT_EQ(log.text(), "");
}

TEST_F(Signature, ActiveKeyWithoutASignature) {
  // Both 0 and 0xFFFFFFFF, which is -1 as a signed size, count as no signature. The message must
  // therefore be the one for a missing signature, not for a wrong one.
  for (const uint32_t size : {0u, 0xFFFFFFFFu}) {
    MemoryImage image(packed_);
    image.setHeader(36, size);
    std::string log;
    EXPECT_EQ(loadWithKey(image, &log), nullptr);
    EXPECT_NE(log.find(kRequired), std::string::npos) << log;
    EXPECT_EQ(g_qmoExecGlobals.imageBeingRead, nullptr);
  }
}

TEST_F(Signature, GoodSignatureLoadsFlaggedOrNot) {
  for (const bool flagged : {true, false}) {
    SCOPED_TRACE(flagged);
    MemoryImage image(packed_);
    std::string log;
    NyQMO* qmo = loadSigned(image, flagged, &log);
    ASSERT_NE(qmo, nullptr) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(qmo->signature, nullptr);  // freed at the end of the load
    // The signature was made over pointers not yet moved, so the loader has to digest the image
    // before it relocates it.
    expectLoaded(image.code(), packed_);
  }
}

// Where a flipped byte lies, and whether each coverage includes it.
enum class Where { Header, RelocFirstWord, Code, Data, Tail, Table, Config, RelocPadding };
struct FlipCase {
  const char* what;
  Where where;
  // Whether the flip must be noticed with the flag set and with it clear. An uncovered flip must
  // leave the image loadable.
  bool coveredFlagged, coveredUnflagged;
};

TEST_F(Signature, AFlippedByteFailsWhereverItIsCovered) {
  const FlipCase cases[] = {
      {"header reserved word", Where::Header, true, true},
      {"relocation area's first word", Where::RelocFirstWord, true, true},
      {"code", Where::Code, true, true},
      {"data", Where::Data, true, true},
      {"zero-filled tail", Where::Tail, true, true},
      {"offset table reserved word", Where::Table, true, false},
      {"configuration text", Where::Config, true, false},
      {"relocation area padding", Where::RelocPadding, true, false},
  };
  // These positions still hold in the signed images, because the signature block is appended
  // behind the existing metadata.
  const Relocations relocs = readRelocations(packed_.meta);
  for (const auto& c : cases) {
    for (const bool flagged : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (flagged ? ", flagged" : ", unflagged"));
      MemoryImage image(packed_);
      image.setHeader(56, flagged ? QMO_HEADER_FLAG_SIGNED_META : 0);
      image.addSignatureBlock();
      RunTimeKey::get().sign(image);
      switch (c.where) {
        case Where::Header: image.meta[kHeader + 61] ^= 0x40; break;
        // This is the top byte of the first section's type. The expected message is about the
        // signature, so the check has to come before the walk, which would report an unknown type.
        case Where::RelocFirstWord: image.meta[size_t(image.word(QMO_META_RELOC)) + 3] ^= 0x40; break;
        case Where::Code: image.code()[image.codeSize() / 2] ^= 0x01; break;
        case Where::Data: image.data()[packed_.data.size() / 2] ^= 0x01; break;
        // Noticed only if the tail is digested as it was placed, before the loader fills it with
        // zeros.
        case Where::Tail: image.code()[packed_.totalSize() - 1] ^= 0x01; break;
        // Word 10 of the offset table, at byte 40, ahead of the header at 48.
        case Where::Table: image.meta[4 * 10] ^= 0x01; break;
        case Where::Config: image.meta[size_t(image.word(QMO_META_CONFIG)) + 1] ^= 0x20; break;
        case Where::RelocPadding: {
          // Behind the import names: nothing the walk reads.
          const size_t names = relocs.sectionAt[0];
          // The last byte of the names section, found from its start and its size word.
          image.meta[names + get32(image.meta, names + 4) - 1] ^= 0x01;
          break;
        }
      }
      std::string log;
      NyQMO* qmo = loadWithKey(image, &log);
      const bool covered = flagged ? c.coveredFlagged : c.coveredUnflagged;
      EXPECT_EQ(qmo == nullptr, covered) << log;
      EXPECT_EQ(log.find(kIncorrect) != std::string::npos, covered) << log;
    }
  }
}

TEST_F(Signature, TheFlagItselfIsCovered) {
  MemoryImage image(packed_);
  image.addSignatureBlock();
  image.setHeader(56, 0);
  RunTimeKey::get().sign(image);
  // Changed after signing. The flag word differs and more of the metadata is digested, so the
  // signature no longer matches.
  image.setHeader(56, QMO_HEADER_FLAG_SIGNED_META);
  std::string log;
  EXPECT_EQ(loadWithKey(image, &log), nullptr);
  EXPECT_NE(log.find(kIncorrect), std::string::npos) << log;
}

TEST_F(Signature, AnImageWithoutACodeSizeIsRefused) {
  // Level 4: no code size, so the code would go unsigned.
  MemoryImage image(packed_);
  // Lowered before loadSigned() signs, so the refusal does not come from a byte altered after
  // signing.
  put32(image.meta, size_t(image.word(QMO_META_EXT_HEADER)), 4);
  std::string log;
  EXPECT_EQ(loadSigned(image, true, &log), nullptr);
  EXPECT_NE(log.find(kIncorrect), std::string::npos) << log;
}

TEST_F(Signature, WrongKeyFails) {
  MemoryImage image(packed_);
  image.addSignatureBlock();
  RunTimeKey::get().sign(image);
  // A copy, so that the key shared by the whole process stays intact. The load is called directly
  // because loadWithKey() would make the right key active again.
  qmoLoaderKey other = RunTimeKey::get().key();
  other.modulus[100] ^= 0x10;
  qmoLoaderUseKey_platform(&other);
  LogCapture log;
  EXPECT_EQ(image.load(), nullptr);
  EXPECT_NE(log.text().find(kIncorrect), std::string::npos) << log.text();
}

TEST_F(Signature, ThePackersSignatureVerifies) {
  const Packed packed = readPacked("signed");
  ASSERT_EQ(get32(packed.meta, kHeader + 56), QMO_HEADER_FLAG_SIGNED_META);
  const qmoLoaderKey key = keyFromModulusFile(std::string(QUILLON_LOADER_IMAGES) + "/key.modulus");
  qmoLoaderUseKey_platform(&key);
  {
    MemoryImage image(packed);
    // The packer signed a tail of zeros, but a placed image has a pattern there, which would spoil
    // the digest.
    image.clearTail();
    LogCapture log;
    ASSERT_NE(keep(image.load()), nullptr) << log.text();
    expectLoaded(image.code(), packed);
  }
  MemoryImage image(packed);
  // Needed here too, or the pattern alone would cause the refusal and the flipped byte would prove
  // nothing.
  image.clearTail();
  image.meta[size_t(get32(packed.meta, 8)) + 2] ^= 0x01;  // a byte of the configuration text
  LogCapture log;
  EXPECT_EQ(image.load(), nullptr);
  EXPECT_NE(log.text().find(kIncorrect), std::string::npos) << log.text();
}

}  // namespace
