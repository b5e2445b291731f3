// Reading the hosted image: header, versions, digest and signature, then the
// relocation walk and the zero fill of the tail.
#include <cstring>

#include "base/ny/ny.h"
#include "core/crypto/crypto.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/loader/loader.h"
#include "core/loader/loader_internal.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/memory/memory.h"

namespace {

// The metadata block of the image being read.
struct Meta {
  const uint8_t* block = nullptr;
  uint32_t size = 0;

  // The arguments are 64-bit, so a negative table word is refused and no sum can overflow. In a
  // block of 100 bytes, offset 96 with length 4 fits and length 5 does not; length 0 at offset 100
  // is accepted.
  bool contains(int64_t offset, int64_t length) const noexcept {
    return offset >= 0 && length >= 0 && offset <= int64_t(size) && length <= int64_t(size) - offset;
  }
  // Does no check of its own: the caller must first have shown that the whole table lies in the
  // block.
  int32_t word(uint32_t index) const noexcept { return quillon::loader::readI32(block + 4 * index); }
};

bool findMeta(Meta& meta) noexcept {
  return qmoLoaderGetMetaBlock_platform(&meta.block, &meta.size) == 0;
}

// Does nothing once hashing is switched off or when no context could be made. The result depends
// on the order of the calls, so moving one changes the digest a signature must match.
void digest(NyQMO* qmo, const void* bytes, uint32_t size) noexcept {
  if (qmo->hashing && qmo->sha1 != nullptr) qmoCryptoSha1Update(qmo->sha1, static_cast<const uint8_t*>(bytes), size);
}

// The old form of the version word: bits 12-31 equal 1, minor in bits 0-7.
bool readOldVersion(NyQMO* qmo, uint32_t version) noexcept {
  const uint32_t minor = version & 0xFF;
  // For example, 0x1005 passes with minor 5 and keeps the header's link base, while 0x1004 has it
  // replaced by 0x8000.
  if ((version >> 12) == 1 && minor < 6) {
    if (minor <= 4) qmo->header.linkBase = 0x8000;
    return true;
  }
  const int32_t shifted = int32_t(version) >> 12;
  NyDebugErrorShow("Application built for QMO version %d.%d, which is not compatible with current version %d.%d",
                   shifted, int32_t(minor), 1, 5);
  g_qmoDeviceGlobals.imageVersionMajor = uint8_t(shifted);
  g_qmoDeviceGlobals.imageVersionMinor = uint8_t(minor);
  return false;
}

// Everything read from the metadata block before the code: header, version, extended
// header, sizes, signature block and the start of the relocation area.
bool readHeaders(NyQMO* qmo, const Meta& meta) noexcept {
  using quillon::loader::badData;
  using quillon::loader::readU32;
  // The first test must come first, since the second already reads a word of the table.
  if (!meta.contains(0, QMO_META_TABLE_SIZE) || !meta.contains(meta.word(QMO_META_HEADER), sizeof(NyQMOHeader)))
    return badData();
  std::memcpy(&qmo->header, meta.block + meta.word(QMO_META_HEADER), sizeof(NyQMOHeader));
  // Digested before readOldVersion can change the link base in this copy, so the hash covers the
  // header as stored.
  digest(qmo, &qmo->header, sizeof(NyQMOHeader));
  NyQMOHeader& h = qmo->header;
  if (std::memcmp(h.magic, "ZQMV", 4) != 0) return badData();

  // A nonzero byte in bits 16-23 marks the newer form: 0x00020103 is major 2, minor 1, revision 3.
  // An old word such as 0x1005 has zero there.
  if ((h.version >> 16 & 0xFF) != 0) {
    qmoDeviceGlobals& g = g_qmoDeviceGlobals;
    g.imageVersionMajor = uint8_t(h.version >> 16);
    g.imageVersionMinor = uint8_t(h.version >> 8);
    g.imageArchitecture = h.architecture;
    g.imageFpu = h.fpu;
    qmoExecCheckCompat(uint8_t(h.version));  // messages only
  } else if (!readOldVersion(qmo, h.version)) {
    return false;
  }

  if (qmoDeviceVersionCheck(4, 10)) {
    const int32_t ext = meta.word(QMO_META_EXT_HEADER);
    if (!meta.contains(ext, 4)) return badData();
    const uint32_t level = readU32(meta.block + ext);
    digest(qmo, meta.block + ext, 4);
    // Higher levels are recorded as 12, but the test below uses the level as stored.
    qmo->ext.level = level >= 13 ? 12 : level;
    if (level >= 5) {
      // The sum is made in 64 bits so that an offset near the 32-bit limit cannot overflow before
      // it is checked.
      if (!meta.contains(ext + int64_t(4), 4)) return badData();
      qmo->ext.codeSize = readU32(meta.block + ext + 4);
      digest(qmo, meta.block + ext + 4, 4);
    }
  }

  g_qmoExecGlobals.applicationSize = h.totalSize;
  qmo->programSize = h.loadSize;
  // A load size of 0x5000 with a code size of 0x3000 gives 0x2000 bytes of data and a program size
  // of 0x3000. The subtraction can wrap, but the check that follows refuses a code size above the
  // load size before the result is used.
  if (qmo->ext.codeSize != 0) {
    qmo->dataSize = h.loadSize - qmo->ext.codeSize;
    qmo->programSize = qmo->ext.codeSize;
  }
  // A load size within the total size keeps the length of the later zero fill from going negative,
  // and the entry point must fall inside the program size.
  if (h.loadSize > h.totalSize || qmo->ext.codeSize > h.loadSize || h.entryOffset < 0 ||
      uint32_t(h.entryOffset) >= qmo->programSize)
    return badData();

  if (h.signatureSize != 0 && h.signatureSize != 0xFFFFFFFFu) {
    // checkSignature skips 8 bytes at the front and leaves out 4 at the end, so a block must
    // exceed 12 bytes: one of 268 leaves 256 to verify. Only the buffer is made here; NyQMORead
    // fills it after the digests.
    if (h.signatureSize <= 12 || !meta.contains(meta.word(QMO_META_SIGNATURE), h.signatureSize)) return badData();
    qmo->signature = static_cast<uint8_t*>(qmoMallocOS(h.signatureSize, 0));
    if (qmo->signature == nullptr) return false;
  }

  const int32_t reloc = meta.word(QMO_META_RELOC);
  // The first four bytes are checked separately because they are digested below whatever the
  // relocation size says.
  if (!meta.contains(reloc, 4) || !meta.contains(reloc, h.relocSize)) return badData();
  qmo->relocArea = meta.block + reloc;
  digest(qmo, qmo->relocArea, 4);
  return true;
}

// The image's own code and data: where they lie and whether the header fits them.
// The code runs to the extended code size or, in an image without one, fills the code
// section; the data section starts where the code ends and holds the data and the tail.
bool placeImage(NyQMO* qmo, uint8_t** code, uint64_t* data, uint32_t* dataSize) noexcept {
  uint32_t section = 0;
  if (qmoLoaderPlaceImage_platform(code, data, dataSize, &section) != 0) return false;
  const NyQMOHeader& h = qmo->header;
  const uint64_t start = reinterpret_cast<uint64_t>(*code);
  const uint64_t codeSize = qmo->ext.codeSize != 0 ? qmo->ext.codeSize : section;
  // The data must begin exactly at the end of the code, because image offsets run through both as
  // one range. Together they must hold the total size, or relocation and the zero fill would write
  // past the section.
  if (*code == nullptr || codeSize == 0 || codeSize > h.loadSize || uint64_t(h.entryOffset) >= codeSize ||
      *data != start + codeSize || *data - start + *dataSize < h.totalSize)
    return quillon::loader::badData();
  return true;
}

// What a flagged image's signature covers besides header, code and data: the offset
// table, the configuration text and the whole relocation area.
bool digestMetadata(NyQMO* qmo, const Meta& meta) noexcept {
  digest(qmo, meta.block, QMO_META_TABLE_SIZE);
  const int32_t config = meta.word(QMO_META_CONFIG), configSize = meta.word(QMO_META_CONFIG_SIZE);
  // An empty configuration adds nothing to the digest; a negative size gets past this test and is
  // refused by contains.
  if (configSize != 0) {
    if (!meta.contains(config, configSize)) return quillon::loader::badData();
    digest(qmo, meta.block + config, uint32_t(configSize));
  }
  digest(qmo, qmo->relocArea, qmo->header.relocSize);
  return true;
}

// Without an active key every image is accepted, signed or not. With one, a missing signature and
// a wrong one are both refused, each with its own message.
bool checkSignature(NyQMO* qmo, const uint8_t* hash) noexcept {
  if (!qmoLoaderKeyIsActive()) return true;
  if (qmo->signature == nullptr) {
    NyDebugErrorShow("Signature required on qmo file");
    return false;
  }
  // Without a code size the code is not digested, and without a context nothing is:
  // neither can vouch for the program.
  if (qmo->ext.codeSize == 0 || hash == nullptr ||
      qmoCryptoVerifyRsa(qmo->signature + 8, qmo->header.signatureSize - 12, hash, QMO_SHA1_DIGEST_SIZE,
                         qmoLoaderKeyGetModulus(), qmoLoaderKeyGetModulusLength(), qmoLoaderKeyGetExponent(),
                         qmoLoaderKeyGetExponentLength()) != 0) {
    NyDebugErrorShow("Incorrect signature in qmo file");
    return false;
  }
  return true;
}

// The nodes are reached only through the table, so they go first. The pointers are cleared so that
// a second call finds nothing to free.
void freeTables(NyQMO* qmo) noexcept {
  if (qmo->hashTable != nullptr) {
    qmoFreeOS(qmo->hashTable->nodes);
    qmoFreeOS(qmo->hashTable);
    qmo->hashTable = nullptr;
  }
  qmoFreeOS(qmo->importHashes);
  qmo->importHashes = nullptr;
}

// Undoes a read stopped at any stage and returns null, so that callers can return its result
// directly. Code and data are only forgotten, not freed, since they belong to the placed image.
NyQMO* fail(NyQMO* qmo) noexcept {
  freeTables(qmo);
  if (qmo->sha1 != nullptr) qmoCryptoSha1Final(qmo->sha1, nullptr);
  qmo->sha1 = nullptr;
  qmo->relocArea = nullptr;
  qmo->code = nullptr;
  qmo->data = nullptr;
  qmoFreeOS(qmo->signature);
  qmo->signature = nullptr;
  qmoFreeLoader(qmo);
  g_qmoExecGlobals.imageBeingRead = nullptr;
  return nullptr;
}

}  // namespace

namespace quillon::loader {

bool badData() noexcept {
  NyDebugErrorShow("Invalid QMO file - incorrect data");
  return false;
}

// Works without a program having been read. The text points into the metadata block and is neither
// copied nor checked for a terminator, so use the size; both outputs stay untouched on failure.
bool embeddedConfig(const uint8_t** text, uint32_t* size) noexcept {
  Meta meta;
  if (!findMeta(meta) || !meta.contains(0, QMO_META_TABLE_SIZE)) return false;
  const int32_t header = meta.word(QMO_META_HEADER);
  if (!meta.contains(header, sizeof(NyQMOHeader)) || std::memcmp(meta.block + header, "ZQMV", 4) != 0) return false;
  const int32_t offset = meta.word(QMO_META_CONFIG), length = meta.word(QMO_META_CONFIG_SIZE);
  if (length < 1 || !meta.contains(offset, length)) return false;
  *text = meta.block + offset;
  *size = uint32_t(length);
  return true;
}

}  // namespace quillon::loader

extern "C" {

// The order is binding. Everything is digested before relocation and the zero fill change the
// image, the signature is checked before either, and the code is made read-only last. Returns null
// on any failure, with what was allocated released.
NyQMO* NyQMORead(const char* name, NyQMOReadFn read, void* user, uint8_t relocate) noexcept {
  auto* qmo = static_cast<NyQMO*>(qmoMallocLoader(sizeof(NyQMO)));
  if (qmo == nullptr) return nullptr;
  g_qmoExecGlobals.imageBeingRead = qmo;
  if (name != nullptr) NyStrlcpy(qmo->name, name, sizeof qmo->name);
  qmo->read = read;
  qmo->user = user;

  qmo->hashing = 1;
  // Without a context the read goes on undigested; checkSignature then refuses the program if a
  // key is active.
  qmo->sha1 = qmoCryptoSha1Init();
  Meta meta;
  if (!findMeta(meta)) {
    quillon::loader::badData();
    return fail(qmo);
  }
  if (!readHeaders(qmo, meta) || NyQMOLoadCode(qmo) != 0) return fail(qmo);
  if ((qmo->header.flags & QMO_HEADER_FLAG_SIGNED_META) != 0 && !digestMetadata(qmo, meta)) return fail(qmo);

  if (qmo->signature != nullptr) {
    // All digesting is done by now. The copy below needs no new bounds check, as readHeaders
    // tested this offset and size.
    qmo->hashing = 0;
    std::memcpy(qmo->signature, meta.block + meta.word(QMO_META_SIGNATURE), qmo->header.signatureSize);
  }
  uint8_t hash[QMO_SHA1_DIGEST_SIZE];
  const bool hashed = qmo->sha1 != nullptr && qmoCryptoSha1Final(qmo->sha1, hash) == 0;
  // Finishing has ended the context; clearing the pointer keeps fail from finishing it a second
  // time.
  qmo->sha1 = nullptr;
  if (!checkSignature(qmo, hashed ? hash : nullptr)) return fail(qmo);

  qmoSplashNotifyNectryApp();
  // With relocate zero, data pointers keep their linked values, imports stay unbound and no export
  // hash table is built.
  if (relocate != 0 && NyQMORelocate64(qmo) != 0) return fail(qmo);
  const NyQMOHeader& h = qmo->header;
  // Clears the tail the image does not carry: a load size of 0x5000 and a total of 0x5800 clear
  // 0x800 bytes.
  NyMemset(qmo->code + h.loadSize, 0, int64_t(h.totalSize) - int64_t(h.loadSize));

  // The code ends where the data starts (checked when the image was placed).
  if (qmoLoaderProtectCode_platform(qmo->code, uint32_t(qmo->data - qmo->code)) != 0) return fail(qmo);
  qmoFreeOS(qmo->signature);
  qmo->signature = nullptr;
  // On success imageBeingRead still points to this object, until NyQMOFree clears it.
  return qmo;
}

int32_t NyQMOLoadCode(NyQMO* qmo) noexcept {
  uint8_t* code = nullptr;
  uint64_t data = 0;
  uint32_t dataSize = 0;
  if (!placeImage(qmo, &code, &data, &dataSize)) return 1;
  qmo->code = code;
  // The code goes into the digest ahead of the data. A code size of 0 adds no bytes, even though
  // placeImage then takes the code to fill its section.
  digest(qmo, code, qmo->ext.codeSize);
  qmo->data = reinterpret_cast<uint8_t*>(data);
  // Covers the data section's full size as placed, not the data size worked out from the header.
  digest(qmo, qmo->data, dataSize);
  return 0;
}

// Accepts null. The signature needs no release here, because NyQMORead frees it before it returns
// the object.
void NyQMOFree(NyQMO* qmo) noexcept {
  if (qmo == nullptr) return;
  freeTables(qmo);
  if (g_qmoExecGlobals.imageBeingRead == qmo) g_qmoExecGlobals.imageBeingRead = nullptr;
  qmoFreeLoader(qmo);
}

}  // extern "C"
