// The reserved sections of the running executable, found in its own ELF section
// headers (or a test's image in memory in their stead), and the protection of the code
// once it has been relocated.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "platform/sandbox/sandbox.h"

namespace {

std::atomic<const qmoLoaderImage*> gImage{nullptr};
// Null selects the key linked into the executable. Only the pointer is kept, so a key set here
// must outlive its use.
std::atomic<const qmoLoaderKey*> gKey{nullptr};

struct Section {
  uint64_t address = 0;  // as linked
  uint64_t size = 0;
  // Tells a missing section from one that is present but has size zero.
  bool found = false;
};

struct Sections {
  bool readable = false;  // the section headers could be read
  Section code, data, meta;
};

// pread takes its own offset, so reads need no seek. A short read counts as failure, so true means
// the whole structure was filled.
bool readAt(int fd, void* out, size_t size, uint64_t offset) noexcept {
  return pread(fd, out, size, off_t(offset)) == ssize_t(size);
}

// By the path resolved as the process started: the run changes directory before this
// reads, and under an emulator the system's own name for the running executable follows
// the working directory.
int openExecutable() noexcept {
  const std::string& path = quillon::platform::executablePath();
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The second open covers both an empty path and one that cannot be opened.
  return fd >= 0 ? fd : open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

// A failure at any step returns with the sections not yet reached marked as not found; the callers
// test that flag and report the error.
Sections readSections() noexcept {
  Sections s;
  const int fd = openExecutable();
  if (fd < 0) return s;
  Elf64_Ehdr eh;
  // The loop steps through the headers by sizeof(Elf64_Shdr), so the file's entry size must equal
  // it. The name table's index must name an existing section, which also refuses a file with no
  // section headers.
  if (readAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shstrndx < eh.e_shnum) {
    Elf64_Shdr names;
    if (readAt(fd, &names, sizeof names, eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof(Elf64_Shdr))) {
      s.readable = true;
      struct Wanted {
        const char* name;
        Section* out;
      } wanted[] = {{"__symbolstub1", &s.code}, {"qmo_data", &s.data}, {"qmo_meta", &s.meta}};
      for (uint32_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        char name[32] = {};
        if (!readAt(fd, &sh, sizeof sh, eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr))) break;
        // Without this test the subtraction below would wrap for a name offset past the string
        // table.
        if (sh.sh_name >= names.sh_size) continue;
        const uint64_t room = names.sh_size - sh.sh_name;
        // At most 31 bytes are read into the zeroed buffer, so strcmp always meets a terminator. A
        // longer name is cut off, but the longest one wanted has 13 characters, so a cut name
        // cannot match.
        if (pread(fd, name, room < sizeof name - 1 ? room : sizeof name - 1, off_t(names.sh_offset + sh.sh_name)) < 0)
          continue;
        for (Wanted& w : wanted) {
          // The first section of a given name wins; later duplicates are ignored.
          if (!w.out->found && std::strcmp(name, w.name) == 0) *w.out = {sh.sh_addr, sh.sh_size, true};
        }
      }
    }
  }
  close(fd);
  return s;
}

// The file is read once, on first use, and the language makes that initialisation thread-safe. A
// failed read is kept as well and is not tried again.
const Sections& sections() noexcept {
  static const Sections s = readSections();
  return s;
}

// The volatile read loads the word from memory; otherwise the compiler could fold in the -1 it
// sees defined below, although another definition may replace it at link time.
bool programPlaced() noexcept { return *static_cast<const volatile int32_t*>(&g_qmo_code_offset) != -1; }

// A host with no program placed has no reserved sections: the marker block stands for
// the code, an empty data section follows it, and this block describes that program.
struct NoProgramMeta {
  // Byte offsets from the start of this block, as readHeaders expects them.
  int32_t table[QMO_META_WORDS];
  NyQMOHeader header;
  uint32_t ext[2];
  int32_t relocHead;
};

// Zero initialisation matters: it leaves the entry offset, signature size and relocation size at
// 0, so the reader sees an unsigned program that starts at its first byte and has nothing to
// relocate.
NoProgramMeta makeNoProgramMeta() noexcept {
  NoProgramMeta m{};
  const int32_t headerOff = int32_t(offsetof(NoProgramMeta, header));
  m.table[QMO_META_HEADER] = headerOff;
  m.table[QMO_META_EXT_HEADER] = int32_t(offsetof(NoProgramMeta, ext));
  m.table[QMO_META_RELOC] = int32_t(offsetof(NoProgramMeta, relocHead));
  std::memcpy(m.header.magic, "ZQMV", 4);
  m.header.version = QMO_LOADER_VERSION_MAJOR << 16 | QMO_LOADER_VERSION_MINOR << 8 | QMO_LOADER_VERSION_REVISION;
  m.header.marker = 0x1A;
  m.header.architecture = uint8_t(qmoDeviceHostArchitecture());
  // Counted from the header, whereas the table's offsets count from the start of the block.
  m.header.relocOffset = uint32_t(m.table[QMO_META_RELOC] - headerOff);
  m.header.loadSize = m.header.totalSize = sizeof g_qmo_code;
  m.header.linkBase = 0x10000;
  // Level 5 is the lowest at which readHeaders also reads a code size. That size is the 8 bytes of
  // the marker block, equal to the load size, which leaves 0 bytes of data.
  m.ext[0] = 5;
  m.ext[1] = sizeof g_qmo_code;
  return m;
}

// The word holds a signed distance from its own address: a word at 0x1000 holding 0x200 gives code
// at 0x1200.
uint8_t* computeEntry() noexcept {
  if (!programPlaced()) return reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(g_qmo_code));
  const auto* word = reinterpret_cast<const uint8_t*>(&g_qmo_code_offset);
  return const_cast<uint8_t*>(word) + *static_cast<const volatile int32_t*>(&g_qmo_code_offset);
}

}  // namespace

extern "C" {

// Replaced by the code-offset word of a placed program.
__attribute__((weak)) extern const int32_t g_qmo_code_offset = -1;
alignas(8) extern const uint32_t g_qmo_code[2] = {QMO_NO_PROGRAM_MARKER, QMO_NO_PROGRAM_MARKER};
// Set by a run-time initialiser, since a volatile read is no constant expression. Static
// initialisers in other source files must not count on it being set.
uint8_t* g_qmo_entry = computeEntry();

// Run-time address minus linked address: code linked at 0x2000 and found at 0x555555556000 gives
// 0x555555554000. The difference is unsigned and may wrap; adding it to a linked address still
// comes out right.
int32_t qmoCalculateLoadDisp(uint64_t* out) noexcept {
  if (!programPlaced()) {
    *out = 0;
    return 0;
  }
  const Section& code = sections().code;
  if (!code.found) {
    NyDebugErrorShow("qmoCalculateLoadDisp: Error reading __symbolstub1 section");
    return 1;
  }
  *out = reinterpret_cast<uint64_t>(g_qmo_entry) - code.address;
  return 0;
}

// The sections of one executable move together, so the displacement found from the code also holds
// for the data.
int32_t qmoGetDataLoadAddress(uint64_t* address, uint32_t* size) noexcept {
  if (!programPlaced()) {
    *address = reinterpret_cast<uint64_t>(g_qmo_code) + sizeof g_qmo_code;
    *size = 0;
    return 0;
  }
  const Section& data = sections().data;
  if (!data.found) {
    NyDebugErrorShow("qmoGetDataLoadAddress: Error reading qmo_data section");
    return 1;
  }
  uint64_t disp = 0;
  if (qmoCalculateLoadDisp(&disp) != 0) {
    NyDebugErrorShow("qmoGetDataLoadAddress: Error calculating the load displacement");
    return 1;
  }
  *address = data.address + disp;
  *size = uint32_t(data.size);
  return 0;
}

int32_t qmoLoaderPlaceImage_platform(uint8_t** code, uint64_t* data, uint32_t* dataSize,
                                     uint32_t* codeSectionSize) noexcept {
  // The acquire load pairs with the release store in qmoLoaderUseImage_platform, so the fields
  // written before the image was installed are visible here.
  if (const qmoLoaderImage* image = gImage.load(std::memory_order_acquire)) {
    *code = image->code;
    *data = reinterpret_cast<uint64_t>(image->data);
    *dataSize = image->dataSize;
    *codeSectionSize = image->codeSectionSize;
    return 0;
  }
  *code = g_qmo_entry;
  if (qmoGetDataLoadAddress(data, dataSize) != 0) {
    NyDebugErrorShow("NyQMOLoadCode: Error calculating the run-time data address");
    return 1;
  }
  return qmoLoaderGetCodeSectionSize_platform(codeSectionSize);
}

int32_t qmoLoaderGetMetaBlock_platform(const uint8_t** block, uint32_t* size) noexcept {
  if (const qmoLoaderImage* image = gImage.load(std::memory_order_acquire)) {
    *block = image->meta;
    *size = image->metaSize;
    return image->meta != nullptr ? 0 : 1;
  }
  if (!programPlaced()) {
    // Static, because the caller receives a pointer into the block and goes on using it.
    static const NoProgramMeta meta = makeNoProgramMeta();
    *block = reinterpret_cast<const uint8_t*>(&meta);
    *size = sizeof meta;
    return 0;
  }
  const Section& meta = sections().meta;
  uint64_t disp = 0;
  if (!meta.found || meta.size > UINT32_MAX || qmoCalculateLoadDisp(&disp) != 0) return 1;
  *block = reinterpret_cast<const uint8_t*>(meta.address + disp);
  *size = uint32_t(meta.size);
  return 0;
}

// Answers for the executable alone; an installed image is handled by qmoLoaderPlaceImage_platform
// before it calls this.
int32_t qmoLoaderGetCodeSectionSize_platform(uint32_t* size) noexcept {
  if (!programPlaced()) {
    *size = sizeof g_qmo_code;
    return 0;
  }
  const Section& code = sections().code;
  if (!code.found || code.size > UINT32_MAX) {
    NyDebugErrorShow("qmoCalculateLoadDisp: Error reading __symbolstub1 section");
    return 1;
  }
  *size = uint32_t(code.size);
  return 0;
}

int32_t qmoLoaderProtectCode_platform(void* code, uint32_t size) noexcept {
  const qmoLoaderImage* image = gImage.load(std::memory_order_acquire);
  if (image != nullptr && !image->protectCode) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 1;
  const uintptr_t p = uintptr_t(page);
  // The start is rounded up and the end down, so pages shared with neighbouring data stay
  // writable. With 4096-byte pages, code at 0x1100 of size 0x3000 protects 0x2000 to 0x4000. The
  // masks need a page size that is a power of two.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(code) + p - 1) & ~(p - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(code) + size) & ~(p - 1);
  // Code that fills no whole page, such as the 8-byte marker block, is left as it is and counts as
  // success.
  if (end <= start) return 0;
  return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_EXEC) == 0 ? 0 : 1;
}

// The caller keeps ownership and must keep the image alive while it is installed.
void qmoLoaderUseImage_platform(const qmoLoaderImage* image) noexcept { gImage.store(image, std::memory_order_release); }

// Inactive as delivered: the deployment supplies the key (section qmo_key).
__attribute__((weak)) extern const qmoLoaderKey g_qmo_loader_key = {{}, {}, QMO_LOADER_KEY_INACTIVE};

const qmoLoaderKey* qmoLoaderGetKey_platform() noexcept {
  const qmoLoaderKey* k = gKey.load(std::memory_order_acquire);
  return k != nullptr ? k : &g_qmo_loader_key;
}

void qmoLoaderUseKey_platform(const qmoLoaderKey* key) noexcept { gKey.store(key, std::memory_order_release); }

}  // extern "C"
