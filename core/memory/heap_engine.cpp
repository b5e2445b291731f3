// The heap engine: a boundary-tagged, binning allocator in the manner of Doug Lea's
// malloc, over one fixed region of its owner, growing by extra OS segments only when
// the owner allows it. It takes no lock: the owner serialises every call on a state.
//
// Chunks
//   Every chunk starts 8-aligned and its size is a multiple of 8, at least 24:
//
//     chunk+0   previous size (u32)  the size of the chunk before, valid only while
//                                    that chunk is free
//     chunk+4   size | flags (u32)   bit 0 PREV_INUSE: the chunk before is in use
//                                    bit 1 MAPPED: never set here; a header that has
//                                          it is refused
//                                    bit 2 unused, masked off with the others
//     chunk+8   forward (pointer)    free chunks only; the user pointer is chunk + 8
//     chunk+16  back (pointer)       free chunks only
//
//   A chunk in use has no footer: the previous-size word of the chunk after it is
//   its last 4 bytes, so a chunk of size s gives s - 4 usable bytes. A request of n
//   bytes becomes a chunk of (n + 11) & ~7 bytes, 24 below 13; requests from
//   DL_MALLOC_MAX_REQUEST up fail. A free chunk outside the fast bins writes its size
//   into the previous-size word after it and clears that chunk's PREV_INUSE, so that
//   freeing merges with both free neighbours at once.
//
// Top
//   The chunk at the end of the current area is the top: it is in no bin and is cut
//   from when no bin can serve. Until the first release every allocation comes from
//   it. Growing first takes more of the region (the engine's stand-in for sbrk), then
//   an OS segment of at least DL_MALLOC_SEGMENT_MIN bytes, which starts with a
//   16-byte {next, end} link and is kept in a list until DL_Malloc_freeSegments.
//
// Fences
//   When new space does not follow the old top, the old top keeps
//   (size - 12) & ~7 bytes and is freed into the bins (when that is at least 24), and
//   two 4-byte fence headers with PREV_INUSE set are written after it. A fence reads
//   as a chunk of size 0 that is in use, so no merge ever runs off the end of an area
//   into memory the heap does not own. A remnant below 24 bytes stays in use, in
//   front of its fence.
//
// Bins
//   Fast bins: ten singly linked LIFO lists by exact size (index size / 8 - 2); sizes
//     up to 72 use indices 1 to 7. A fast chunk keeps its in-use bit in the chunk
//     after it and is not merged until consolidation. The fast-bin limit word holds
//     72 once initialised (0 before) and two flags in its low bits: bit 0 "some chunk
//     was freed since initialisation", bit 1 "fast bins hold chunks".
//   Bin 1, unsorted: freed chunks and split remainders wait here. An allocation
//     drains it: an exact fit is taken, a small request may cut the last remainder
//     when it is the only chunk waiting, every other chunk goes to its bin.
//   Small bins, 3 to 31: one exact size each, 24 to 248 bytes (index size / 8),
//     doubly linked, first in first out.
//   Large bins, 32 to 95: four per power of two from 256 bytes
//     (32 + 4 * m + two bits below the leading one, m = log2(size / 256)), everything
//     from 16 MiB in bin 95; each kept sorted by size, largest first, and searched for
//     the smallest that fits.
//   A bit map marks bins that may hold chunks; a search that finds a marked bin
//   empty clears its bit.
//
// Order of an allocation
//   fast bin of the exact size; small bin of the exact size (a large request first
//   consolidates the fast bins); the unsorted bin; for a large request its own bin;
//   the next marked bin upward, its chunk split with the rest going to the unsorted
//   bin; the top; growth (which consolidates the fast bins and retries first when they
//   hold chunks). A release that leaves a free chunk of 128 KiB or more consolidates
//   the fast bins; consolidation merges every fast chunk with its free neighbours and
//   puts it in the unsorted bin or into the top. A reallocation grows in place into
//   the top or a free chunk after it, else moves; a shrink frees the cut-off tail
//   when it is at least 24 bytes.
//
// The fast-bin mark
//   A chunk put in a fast bin gets in its back field the value
//   chunk ^ state ^ 0x5AFEC0DE5AFEC0DE, cleared when a fast bin hands it out. The
//   mark only decides when to search: a release whose header carries it walks that
//   size's fast list and refuses the pointer if it is there.
//
// The live-header check (every release and reallocation)
//   A pointer is taken only when it is 8-aligned, the heap is initialised, and its
//   chunk lies in the used part of the region or in a segment, below the top when the
//   top is in the same area; its header must have no MAPPED bit and a size of at
//   least 24 that stays inside the area; unless it is the top, the chunk after it must
//   fit the area, be a fence, a fenced remnant or at least 24 bytes, and say through
//   PREV_INUSE that this chunk is in use; when this chunk says the one before is
//   free, that chunk's size must match the previous-size word; and it must not sit
//   in its fast bin.
//   It catches pointers from elsewhere, misaligned or interior pointers whose bytes
//   do not form such a header, and a second release of a chunk that is still free
//   (binned, fast or merged). It cannot catch a pointer whose surrounding bytes
//   happen to form a consistent header (user data can), a stale pointer to memory
//   that has been handed out again, or writes past a block's end that leave the
//   headers consistent; there are no canaries and no per-block magic.
#include <bit>
#include <cstring>

#include "base/ny/ny.h"
#include "core/memory/heap_engine.h"
#include "core/memory/memory.h"

namespace {

using State = DL_Malloc_State;
using u8p = uint8_t*;

constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kMapped = 2;
constexpr uint32_t kSizeBits = 7;
constexpr uint32_t kMin = DL_MALLOC_MINSIZE;
constexpr uint32_t kFastMax = 72;
constexpr uint32_t kAnyChunks = 1;   // fast-bin limit word: freed since initialisation
constexpr uint32_t kFastChunks = 2;  // fast-bin limit word: fast bins hold chunks
constexpr uint32_t kContiguous = 1;
constexpr uint32_t kConsolidateThreshold = 0x20000;
constexpr uint32_t kSmallLimit = 256;
constexpr uint32_t kUnsorted = 1;

// Chunk fields. Memory is reached through memcpy so that no type is imposed on it.
inline uint32_t load32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline u8p loadPtr(const uint8_t* p) noexcept {
  u8p v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storePtr(uint8_t* p, u8p v) noexcept { std::memcpy(p, &v, sizeof v); }

inline uint32_t prevSize(const uint8_t* c) noexcept { return load32(c); }
inline void setPrevSize(u8p c, uint32_t v) noexcept { store32(c, v); }
inline uint32_t head(const uint8_t* c) noexcept { return load32(c + 4); }
inline void setHead(u8p c, uint32_t v) noexcept { store32(c + 4, v); }
inline uint32_t chunkSize(const uint8_t* c) noexcept { return head(c) & ~kSizeBits; }
inline void setHeadSize(u8p c, uint32_t s) noexcept { setHead(c, (head(c) & kSizeBits) | s); }
inline void setFoot(u8p c, uint32_t s) noexcept { setPrevSize(c + s, s); }
inline u8p fd(const uint8_t* c) noexcept { return loadPtr(c + 8); }
inline u8p bk(const uint8_t* c) noexcept { return loadPtr(c + 16); }
inline void setFd(u8p c, u8p v) noexcept { storePtr(c + 8, v); }
inline void setBk(u8p c, u8p v) noexcept { storePtr(c + 16, v); }
inline bool inUseAt(const uint8_t* c, uint32_t offset) noexcept { return (head(c + offset) & kPrevInUse) != 0; }
inline void setInUseAt(u8p c, uint32_t offset) noexcept { setHead(c + offset, head(c + offset) | kPrevInUse); }
inline void clearInUseAt(u8p c, uint32_t offset) noexcept { setHead(c + offset, head(c + offset) & ~kPrevInUse); }
inline u8p mem(u8p c) noexcept { return c + 8; }

// Bin i's header chunk lies 8 bytes before its {forward, back} pair.
inline u8p binAt(State* st, uint32_t i) noexcept { return reinterpret_cast<u8p>(&st->bins[2 * i]) - 8; }
inline u8p first(State* st, uint32_t i) noexcept { return st->bins[2 * i]; }
inline u8p last(State* st, uint32_t i) noexcept { return st->bins[2 * i + 1]; }
inline void markBin(State* st, uint32_t i) noexcept { st->binMap[i >> 5] |= 1u << (i & 31); }
inline void unmarkBin(State* st, uint32_t i) noexcept { st->binMap[i >> 5] &= ~(1u << (i & 31)); }

inline void unlink(u8p c) noexcept {
  u8p f = fd(c);
  u8p b = bk(c);
  setBk(f, b);
  setFd(b, f);
}

inline void pushUnsortedFront(State* st, u8p c) noexcept {
  u8p bck = binAt(st, kUnsorted);
  u8p fwd = fd(bck);
  setBk(c, bck);
  setFd(c, fwd);
  setFd(bck, c);
  setBk(fwd, c);
}

inline void makeOnlyUnsorted(State* st, u8p c) noexcept {
  u8p u = binAt(st, kUnsorted);
  setFd(u, c);
  setBk(u, c);
  setFd(c, u);
  setBk(c, u);
}

// Chunk size of a request, 0 when it is too large.
inline uint32_t sizeOfRequest(uint32_t request) noexcept {
  if (request >= DL_MALLOC_MAX_REQUEST) [[unlikely]]
    return 0;
  return request < 13 ? kMin : (request + 11) & ~7u;
}

// Bin index of a chunk size. The large-bin formula is worked out for every size
// ((s >> 8) | 1 keeps the bit count defined below 256) and the result picked last.
inline uint32_t binOf(uint32_t s) noexcept {
  const uint32_t m = 31 - uint32_t(std::countl_zero((s >> 8) | 1));
  uint32_t i = 32 + 4 * m + ((s >> (m + 6)) & 3);
  i = s >= (1u << 24) ? 95 : i;
  return s < kSmallLimit ? s >> 3 : i;
}

inline uint32_t fastIndex(uint32_t size) noexcept { return (size >> 3) - 2; }
inline bool haveFastChunks(const State* st) noexcept { return (st->fastLimit & kFastChunks) != 0; }
// Marks a chunk as sitting in a fast bin so that a second release of it is caught.
inline u8p fastMark(const State* st, const uint8_t* c) noexcept {
  return reinterpret_cast<u8p>(reinterpret_cast<uintptr_t>(c) ^ reinterpret_cast<uintptr_t>(st) ^
                               uintptr_t{0x5AFEC0DE5AFEC0DEull});
}

// --- growth -----------------------------------------------------------------

struct Segment {
  Segment* next;
  uint8_t* end;
};
static_assert(sizeof(Segment) == 16 && offsetof(Segment, end) == 8);

// The size of the last segment this thread failed to get; its message is shown by
// the owner once the owner's lock is released.
thread_local size_t tFailedGrowth = 0;

inline u8p alignUp8(u8p p) noexcept {
  return reinterpret_cast<u8p>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t{7});
}

u8p currentEnd(State* st) noexcept {
  if (st->segments) return st->currentSegmentEnd;
  return st->regionStart + st->regionUsed;
}

// Replacement of the system break: the region first, then OS segments.
u8p extend(State* st, uint64_t n) noexcept {
  if (uint64_t(uint32_t(st->regionUsed)) + n <= uint64_t(uint32_t(st->regionSize))) {
    u8p r = st->regionStart + st->regionUsed;
    st->regionUsed += int32_t(n);
    return r;
  }
  if (!st->growthAllowed) return nullptr;
  uint64_t blockSize = n < 32768 ? DL_MALLOC_SEGMENT_MIN : n + 24;
  auto* seg = static_cast<Segment*>(qmoMallocOS(size_t(blockSize), 0));
  if (!seg) {
    tFailedGrowth = size_t(blockSize);
    st->currentSegmentEnd = nullptr;
    return nullptr;
  }
  seg->next = nullptr;
  seg->end = reinterpret_cast<u8p>(seg) + blockSize;
  Segment** tail = reinterpret_cast<Segment**>(&st->segments);
  while (*tail) tail = &(*tail)->next;
  *tail = seg;
  st->currentSegmentEnd = seg->end;
  return alignUp8(reinterpret_cast<u8p>(seg) + 16);
}

inline void addObtained(State* st, int64_t delta) noexcept {
  int64_t v = int64_t(st->obtained) + delta;
  st->obtained = NyClamp<uint32_t>(v);
}

void initialise(State* st) noexcept {
  for (uint32_t i = 1; i < DL_MALLOC_NBINS; ++i) {
    u8p b = binAt(st, i);
    st->bins[2 * i] = b;
    st->bins[2 * i + 1] = b;
  }
  st->fastLimit = kFastMax | (st->fastLimit & (kAnyChunks | kFastChunks));
  st->topPad = 0;
  st->growthProperties |= kContiguous;
  st->top = binAt(st, kUnsorted);
}

[[gnu::noinline]] void consolidate(State* st) noexcept {
  if (st->fastLimit == 0) {
    initialise(st);
    return;
  }
  st->fastLimit &= ~kFastChunks;
  u8p unsorted = binAt(st, kUnsorted);
  const uint32_t maxIndex = fastIndex(st->fastLimit);
  // Visit only the bins that hold chunks, in ascending order. Merging never touches a
  // chunk that sits in a fast bin (its successor still says it is in use), so the
  // set is known up front.
  uint32_t held = 0;
  for (uint32_t i = 0; i < DL_MALLOC_NFASTBINS; ++i) held |= uint32_t(st->fastBins[i] != nullptr) << i;
  if (maxIndex < DL_MALLOC_NFASTBINS) held &= (2u << maxIndex) - 1;
  while (held) {
    const uint32_t i = uint32_t(std::countr_zero(held));
    held &= held - 1;
    u8p p = st->fastBins[i];
    st->fastBins[i] = nullptr;
    do {
      u8p nextp = fd(p);
      uint32_t size = chunkSize(p);
      if (!(head(p) & kPrevInUse)) {
        uint32_t ps = prevSize(p);
        size += ps;
        p -= ps;
        unlink(p);
      }
      u8p next = p + size;
      if (next != st->top) {
        uint32_t nextSize = chunkSize(next);
        bool nextInUse = inUseAt(next, nextSize);
        clearInUseAt(next, 0);
        if (!nextInUse) {
          size += nextSize;
          unlink(next);
        }
        u8p first = fd(unsorted);
        setFd(unsorted, p);
        setBk(first, p);
        setHead(p, size | kPrevInUse);
        setBk(p, unsorted);
        setFd(p, first);
        setFoot(p, size);
      } else {
        size += chunkSize(next);
        setHead(p, size | kPrevInUse);
        st->top = p;
      }
      p = nextp;
    } while (p);
  }
}

// A pointer is accepted for release only when it looks like a live block of this
// heap: inside one of its areas, below the top, with a sane size whose successor
// says it is in use, and not sitting in a fast bin already.
bool areaOf(const State* st, const uint8_t* c, const uint8_t** start, const uint8_t** end) noexcept {
  const uint8_t* rs = st->regionStart;
  const uint8_t* re = rs + st->regionUsed;
  if (c >= rs && c < re) {
    *start = rs;
    *end = re;
    return true;
  }
  for (auto* s = static_cast<const Segment*>(st->segments); s; s = s->next) {
    const uint8_t* a = alignUp8(const_cast<u8p>(reinterpret_cast<const uint8_t*>(s)) + 16);
    if (c >= a && c < s->end) {
      *start = a;
      *end = s->end;
      return true;
    }
  }
  return false;
}

[[gnu::always_inline]] inline u8p liveChunk(State* st, void* pointer) noexcept {
  auto addr = reinterpret_cast<uintptr_t>(pointer);
  if (addr < 8 || (addr & 7) != 0 || st->fastLimit == 0) return nullptr;
  u8p c = static_cast<u8p>(pointer) - 8;
  const uint8_t* start;
  const uint8_t* end;
  if (!areaOf(st, c, &start, &end)) return nullptr;
  if (uint64_t(end - c) < kMin + 4) return nullptr;
  const uint32_t h = head(c);
  const uint32_t size = h & ~kSizeBits;
  if ((h & kMapped) || size < kMin || uint64_t(size) > uint64_t(end - c)) return nullptr;
  const uint8_t* top = st->top;
  const bool topHere = top >= start && top < end;
  if (topHere && (c >= top || uint64_t(size) > uint64_t(top - c))) return nullptr;
  u8p next = c + size;
  if (next != top) {
    if (uint64_t(end - next) < 8) return nullptr;
    const uint32_t nextSize = chunkSize(next);
    if (uint64_t(nextSize) > uint64_t(end - next)) return nullptr;
    // Below the minimum only as the remnant of a fenced top, right before the fence.
    if (nextSize != 0 && nextSize < kMin && (uint64_t(end - next) < nextSize + 8 || chunkSize(next + nextSize) != 0))
      return nullptr;
    if (!(head(next) & kPrevInUse)) return nullptr;  // already free
  }
  if (!(h & kPrevInUse)) {
    const uint32_t ps = prevSize(c);
    if (ps < kMin || (ps & kSizeBits) || uint64_t(ps) > uint64_t(c - start) || chunkSize(c - ps) != ps) return nullptr;
  }
  // The back field lies inside the chunk, which fits its area: read it either way.
  if (__builtin_expect((size <= (st->fastLimit & ~kSizeBits)) & (bk(c) == fastMark(st, c)), 0)) {
    for (u8p f = st->fastBins[fastIndex(size)]; f; f = fd(f))
      if (f == c) return nullptr;
  }
  return c;
}

[[gnu::always_inline]] inline void freeChunk(State* st, u8p p) noexcept {
  uint32_t size = chunkSize(p);
  if (size <= st->fastLimit) {
    st->fastLimit |= kAnyChunks | kFastChunks;
    uint32_t i = fastIndex(size);
    setFd(p, st->fastBins[i]);
    setBk(p, fastMark(st, p));
    st->fastBins[i] = p;
    return;
  }
  if (head(p) & kMapped) return;
  st->fastLimit |= kAnyChunks;
  u8p next = p + size;
  uint32_t nextSize = chunkSize(next);
  if (!(head(p) & kPrevInUse)) {
    uint32_t ps = prevSize(p);
    size += ps;
    p -= ps;
    unlink(p);
  }
  if (next != st->top) {
    bool nextInUse = inUseAt(next, nextSize);
    clearInUseAt(next, 0);
    if (!nextInUse) {
      unlink(next);
      size += nextSize;
    }
    pushUnsortedFront(st, p);
    setHead(p, size | kPrevInUse);
    setFoot(p, size);
  } else {
    size += nextSize;
    setHead(p, size | kPrevInUse);
    st->top = p;
  }
  if (__builtin_expect(size >= kConsolidateThreshold, 0) && haveFastChunks(st)) consolidate(st);
}

// Splits nb bytes off the chunk c of `size` bytes; the rest becomes the only
// chunk of the unsorted bin.
u8p splitToUnsorted(State* st, u8p c, uint32_t size, uint32_t nb, bool small) noexcept {
  uint32_t rest = size - nb;
  if (rest < kMin) {
    setInUseAt(c, size);
    return c;
  }
  u8p r = c + nb;
  makeOnlyUnsorted(st, r);
  if (small) st->lastRemainder = r;
  setHead(c, nb | kPrevInUse);
  setHead(r, rest | kPrevInUse);
  setFoot(r, rest);
  return c;
}

// Cuts nb bytes from the front of the top; null when the top would keep less than
// the minimum.
void* cutTop(State* st, uint32_t nb) noexcept {
  u8p victim = st->top;
  const uint32_t size = chunkSize(victim);
  if (uint64_t(size) < uint64_t(nb) + kMin) return nullptr;
  u8p r = victim + nb;
  st->top = r;
  setHead(victim, nb | kPrevInUse);
  setHead(r, (size - nb) | kPrevInUse);
  return mem(victim);
}

void* fromTop(State* st, uint32_t nb) noexcept {
  if (void* p = cutTop(st, nb)) return p;
  return sYSMALLOc(st, nb);
}

// Files a chunk taken from the unsorted bin: small bins and empty large bins take it at
// the front; a non-empty large bin keeps its descending size order, equal sizes newest
// first.
[[gnu::always_inline]] inline void fileChunk(State* st, u8p victim, uint32_t size) noexcept {
  const uint32_t vi = binOf(size);
  u8p b = binAt(st, vi);
  u8p f = fd(b);
  // Only a large bin that holds chunks orders them; there the chunk goes last when it
  // is the smallest, first when it is at least the first one's size, else after a walk.
  // Both ends' sizes are read up front; for an empty or small bin that reads the bin
  // header's own words, which then go unused.
  const bool ordered = (size >= kSmallLimit) & (f != b);
  u8p smallest = ordered ? bk(b) : b;
  const bool atEnd = ordered & (size < chunkSize(smallest));
  const bool inside = ordered & !atEnd & (size < chunkSize(f));
  if (__builtin_expect(inside, 0)) {
    while (size < chunkSize(f)) f = fd(f);
    b = bk(f);
  } else {
    f = atEnd ? b : f;
    b = atEnd ? smallest : b;
  }
  markBin(st, vi);
  setBk(victim, b);
  setFd(victim, f);
  setBk(f, victim);
  setFd(b, victim);
}

// Everything after the fast and exact small bins: the unsorted bin, the request's own
// large bin, the next marked bin, the top. Small and large requests differ in a few
// steps, so each has its own copy.
template <bool kSmall>
[[gnu::noinline]] void* mallocFromBins(State* st, uint32_t nb) noexcept {
  uint32_t idx;
  if constexpr (kSmall) {
    idx = nb >> 3;
  } else {
    idx = binOf(nb);
    if (haveFastChunks(st)) consolidate(st);
  }

  // The unsorted bin is emptied oldest first. Its header and the forward field of the
  // chunk left last are written once, where the walk stops: filing never reads them.
  u8p unsorted = binAt(st, kUnsorted);
  [[maybe_unused]] const u8p lastRemainder = st->lastRemainder;
  for (u8p victim = bk(unsorted); victim != unsorted;) {
    u8p bck = bk(victim);
    const uint32_t size = chunkSize(victim);
    if constexpr (kSmall) {
      // Evaluated whole: the parts are cheap and each alone is unpredictable.
      if (__builtin_expect(
              (bck == unsorted) & (victim == lastRemainder) & (uint64_t(size) > uint64_t(nb) + kMin), 0)) {
        uint32_t rest = size - nb;
        u8p r = victim + nb;
        setFd(victim, unsorted);
        makeOnlyUnsorted(st, r);
        st->lastRemainder = r;
        setHead(victim, nb | kPrevInUse);
        setHead(r, rest | kPrevInUse);
        setFoot(r, rest);
        return mem(victim);
      }
    }
    if (__builtin_expect(size == nb, 0)) {
      setFd(victim, unsorted);
      setBk(unsorted, bck);
      setFd(bck, unsorted);
      setInUseAt(victim, size);
      return mem(victim);
    }
    fileChunk(st, victim, size);
    victim = bck;
  }
  setBk(unsorted, unsorted);
  setFd(unsorted, unsorted);

  if constexpr (!kSmall) {
    u8p bin = binAt(st, idx);
    u8p victim = last(st, idx);
    if (victim != bin && chunkSize(first(st, idx)) >= nb) {
      while (chunkSize(victim) < nb) victim = bk(victim);
      unlink(victim);
      return mem(splitToUnsorted(st, victim, chunkSize(victim), nb, false));
    }
  }

  for (uint32_t i = idx + 1; i < DL_MALLOC_NBINS;) {
    uint32_t word = st->binMap[i >> 5] & (~0u << (i & 31));
    if (word == 0) {
      i = (i | 31) + 1;
      continue;
    }
    i = (i & ~31u) + uint32_t(std::countr_zero(word));
    if (i >= DL_MALLOC_NBINS) break;
    u8p bin = binAt(st, i);
    u8p victim = last(st, i);
    if (victim == bin) {
      unmarkBin(st, i);
      ++i;
      continue;
    }
    unlink(victim);
    return mem(splitToUnsorted(st, victim, chunkSize(victim), nb, kSmall));
  }
  return fromTop(st, nb);
}

// An allocation of chunk size nb: the fast bin and the exact small bin here, the
// rest out of line.
[[gnu::always_inline]] inline void* mallocChunk(State* st, uint32_t nb) noexcept {
  const uint32_t limit = st->fastLimit;
  if (!(limit & kAnyChunks)) [[unlikely]] {
    if (limit == 0) consolidate(st);
    return fromTop(st, nb);
  }
  // The fast bin is looked up without a branch on the size: fast bin 0 (16-byte
  // chunks) never holds a chunk, so it stands for "no fast bin". Bin 1 stands in for
  // the small bin of a large request.
  const uint32_t fi = nb <= limit ? fastIndex(nb) : 0;
  if (u8p victim = st->fastBins[fi]) {
    st->fastBins[fi] = fd(victim);
    setBk(victim, nullptr);
    return mem(victim);
  }
  const bool small = nb < kSmallLimit;
  {
    const uint32_t idx = small ? nb >> 3 : kUnsorted;
    u8p bin = binAt(st, idx);
    u8p victim = last(st, idx);
    if (small & (victim != bin)) {
      u8p bck = bk(victim);
      setInUseAt(victim, nb);
      setBk(bin, bck);
      setFd(bck, bin);
      return mem(victim);
    }
  }
  if (small) return mallocFromBins<true>(st, nb);
  return mallocFromBins<false>(st, nb);
}

}  // namespace

uint32_t DL_Malloc_requestToSize(uint32_t request) noexcept { return sizeOfRequest(request); }

uint32_t DL_Malloc_binIndex(uint32_t s) noexcept { return binOf(s); }

void DL_Malloc_prime(DL_Malloc_State* st, uint8_t* regionStart, int32_t regionSize, uint8_t growthAllowed) noexcept {
  std::memset(st, 0, sizeof *st);
  st->ownState = st;
  st->regionStart = regionStart;
  st->regionSize = regionSize;
  st->regionUsed = 0;
  st->growthAllowed = 0;
  if (regionSize >= int32_t(kMin) + 4) {
    void* p = DL_Malloc_malloc(st, uint32_t(regionSize) - 28);
    DL_Malloc_free(st, p);
  }
  st->growthAllowed = growthAllowed;
}

bool DL_Malloc_contains(const DL_Malloc_State* st, const void* pointer) noexcept {
  auto* p = static_cast<const uint8_t*>(pointer);
  if (p >= st->regionStart && p < st->regionStart + st->regionSize) return true;
  for (auto* s = static_cast<const Segment*>(st->segments); s; s = s->next)
    if (p >= reinterpret_cast<const uint8_t*>(s) && p < s->end) return true;
  return false;
}

size_t DL_Malloc_takeFailedGrowth() noexcept {
  size_t n = tFailedGrowth;
  tFailedGrowth = 0;
  return n;
}

void DL_Malloc_freeSegments(DL_Malloc_State* st) noexcept {
  auto* s = static_cast<Segment*>(st->segments);
  while (s) {
    Segment* next = s->next;
    qmoFreeOS(s);
    s = next;
  }
  st->segments = nullptr;
  st->currentSegmentEnd = nullptr;
}

extern "C" {

void* DL_Malloc_malloc(DL_Malloc_State* st, uint32_t request) noexcept {
  uint32_t nb = sizeOfRequest(request);
  if (nb == 0) return nullptr;
  return mallocChunk(st, nb);
}

int32_t DL_Malloc_free(DL_Malloc_State* st, void* pointer) noexcept {
  if (!pointer) return 0;
  u8p p = liveChunk(st, pointer);
  if (!p) [[unlikely]]
    return 1;
  freeChunk(st, p);
  return 0;
}

void* DL_Malloc_realloc(DL_Malloc_State* st, void* pointer, uint32_t request, int32_t* invalid) noexcept {
  if (invalid) *invalid = 0;
  if (!pointer) return DL_Malloc_malloc(st, request);
  u8p oldp = liveChunk(st, pointer);
  if (!oldp) {
    if (invalid) *invalid = 1;
    return nullptr;
  }
  uint32_t nb = sizeOfRequest(request);
  if (nb == 0) return nullptr;
  const uint32_t oldSize = chunkSize(oldp);
  u8p newp = oldp;
  uint64_t newSize = oldSize;
  if (oldSize < nb) {
    u8p next = oldp + oldSize;
    if (next == st->top) {
      uint64_t together = uint64_t(oldSize) + chunkSize(next);
      if (together >= uint64_t(nb) + kMin) {
        setHeadSize(oldp, nb);
        st->top = oldp + nb;
        setHead(st->top, uint32_t(together - nb) | kPrevInUse);
        return mem(oldp);
      }
    }
    if (next != st->top && chunkSize(next) != 0 && !inUseAt(next, chunkSize(next)) &&
        uint64_t(oldSize) + chunkSize(next) >= nb) {
      newSize += chunkSize(next);
      unlink(next);
    } else {
      void* newMem = mallocChunk(st, nb);
      if (!newMem) return nullptr;
      u8p nc = static_cast<u8p>(newMem) - 8;
      if (nc == oldp + oldSize) {
        newSize += chunkSize(nc);
      } else {
        std::memcpy(newMem, pointer, oldSize - 4);
        freeChunk(st, oldp);
        return newMem;
      }
    }
  }
  uint64_t rest = newSize - nb;
  if (rest >= kMin) {
    u8p r = newp + nb;
    setHeadSize(newp, nb);
    setHead(r, uint32_t(rest) | kPrevInUse);
    setInUseAt(r, uint32_t(rest));
    freeChunk(st, r);
  } else {
    setHeadSize(newp, uint32_t(newSize));
    setInUseAt(newp, uint32_t(newSize));
  }
  return mem(newp);
}

void DL_Malloc_malloc_consolidate(DL_Malloc_State* st) noexcept { consolidate(st); }

void DL_Malloc_setnoncontiguous(DL_Malloc_State* st) noexcept { st->growthProperties &= ~kContiguous; }

void* sYSMALLOc(DL_Malloc_State* st, uint32_t nb) noexcept {
  if (haveFastChunks(st)) {
    consolidate(st);
    return DL_Malloc_malloc(st, nb - 7);
  }
  u8p oldTop = st->top;
  const uint32_t oldSize = chunkSize(oldTop);
  u8p oldEnd = oldTop + oldSize;
  const bool contiguous = (st->growthProperties & kContiguous) != 0;
  int64_t size = int64_t(nb) + st->topPad + kMin;
  if (contiguous) size -= oldSize;
  if (size < 1) return nullptr;
  u8p b = extend(st, uint64_t(size));
  if (!b) return nullptr;
  addObtained(st, size);
  if (b == oldEnd) {
    setHead(oldTop, uint32_t(oldSize + size) | kPrevInUse);
  } else {
    u8p e;
    u8p start = b;
    int64_t correction = 0;
    if (contiguous) {
      if (oldSize != 0 && b < oldEnd) DL_Malloc_setnoncontiguous(st);
      if (oldSize != 0) addObtained(st, b - oldEnd);
      auto mis = reinterpret_cast<uintptr_t>(b) & 7;
      if (mis) {
        correction = int64_t(8 - mis);
        start = b + correction;
      }
      correction += oldSize;
      if (correction == 0 && st->segments) {
        e = currentEnd(st);
      } else {
        e = extend(st, uint64_t(correction));
        if (!e) {
          e = currentEnd(st);
          correction = 0;
        }
      }
      if (e < b) {
        DL_Malloc_setnoncontiguous(st);
        e = b + size;
        correction = 0;
      }
    } else {
      e = currentEnd(st);
      addObtained(st, e - (b + size));
    }
    st->top = start;
    setHead(start, uint32_t(int64_t(e - start) + correction) | kPrevInUse);
    addObtained(st, correction);
    if (oldSize != 0) {
      uint32_t fenced = (oldSize - 12) & ~kSizeBits;
      setHead(oldTop, fenced | kPrevInUse);
      setHead(oldTop + fenced, 4 | kPrevInUse);
      setHead(oldTop + fenced + 4, 4 | kPrevInUse);
      if (fenced >= kMin) freeChunk(st, oldTop);
    }
  }
  if (st->obtained > st->totalPeak) st->totalPeak = st->obtained;
  return cutTop(st, nb);
}

DL_Malloc_mallinfo_t DL_Malloc_mallinfo(DL_Malloc_State* st) noexcept {
  if (st->top == nullptr) consolidate(st);
  DL_Malloc_mallinfo_t info{};
  uint64_t fastBytes = 0, fastCount = 0, binned = 0, freeCount = 1, largest = 0;
  for (uint32_t i = 0; i < DL_MALLOC_NFASTBINS; ++i)
    for (u8p p = st->fastBins[i]; p; p = fd(p)) {
      ++fastCount;
      fastBytes += chunkSize(p);
      if (chunkSize(p) > largest) largest = chunkSize(p);
    }
  for (uint32_t i = 1; i < DL_MALLOC_NBINS; ++i) {
    u8p b = binAt(st, i);
    for (u8p p = last(st, i); p != b; p = bk(p)) {
      ++freeCount;
      binned += chunkSize(p);
      if (chunkSize(p) > largest) largest = chunkSize(p);
    }
  }
  const uint64_t topSize = chunkSize(st->top);
  if (topSize > kMin && topSize - kMin > largest) largest = topSize - kMin;
  const uint64_t freeTotal = fastBytes + topSize + binned;
  info.obtained = st->obtained;
  info.freeChunks = NyClamp<uint32_t>(int64_t(freeCount));
  info.fastChunks = NyClamp<uint32_t>(int64_t(fastCount));
  info.totalPeak = st->totalPeak;
  info.fastBytes = NyClamp<uint32_t>(int64_t(fastBytes));
  info.inUse = NyClamp<uint32_t>(int64_t(st->obtained) - int64_t(freeTotal));
  info.freeTotal = NyClamp<uint32_t>(int64_t(freeTotal));
  info.topSize = NyClamp<uint32_t>(int64_t(topSize));
  info.largestFreeBlock = largest >= 4 ? NyClamp<uint32_t>(int64_t(largest) - 4) : 0;
  const int64_t slack = (st->fastLimit & kAnyChunks) ? 24 : 20;
  info.topUsable = NyClamp<uint32_t>(int64_t(topSize) - 4 - int64_t(st->topPad) - slack);
  return info;
}

}  // extern "C"
