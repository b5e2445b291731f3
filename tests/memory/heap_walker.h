// An independent reader of a heap engine's memory, and a random driver that checks
// the engine against a model of live blocks after every operation. Shared by the
// unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/memory/heap_engine.h"

namespace quillon::test {

// Checks a heap from its raw bytes and drives it with operations decoded from a byte string.
// walkHeap first collects the chunks linked in fast bins and bins, then walks each area chunk by
// chunk against those two sets, and last compares its own sums with DL_Malloc_mallinfo. HeapDriver
// applies one operation per step to the heap TestHeap owns and records live blocks in a map.
// Unless the step itself failed, it then runs walkHeap and requires the walker's in-use chunks and
// the map to agree. The first error is kept and ends the run.
struct HeapWalk {
  std::string error;  // empty when every check passed
  std::set<const uint8_t*> inUse;  // in-use chunks not sitting in a fast bin
  // Byte figures count whole chunks, headers included. largest covers fast and binned chunks; the
  // top is weighed in at the end.
  uint64_t fastBytes = 0, fastCount = 0, binnedBytes = 0, binnedCount = 0, topSize = 0, largest = 0;
};

// Reads the heap without the engine's help and checks boundary tags, bins, bin map
// and the statistics.
inline HeapWalk walkHeap(DL_Malloc_State* st) {
  HeapWalk w;
  // Keeps the first error, since later ones are often its consequences. The walk goes on after it
  // except where going on could loop or lose its place.
  auto fail = [&](const std::string& why, const void* where) {
    if (w.error.empty()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " at %p", where);
      w.error = why + buf;
    }
  };
  auto u32 = [](const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  auto ptr = [](const uint8_t* p) {
    uint8_t* v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  // The size field sits at c + 4 and its low three bits are flags: a field of 73 means a chunk of
  // 72 bytes with bit 0 set.
  auto size = [&](const uint8_t* c) { return u32(c + 4) & ~7u; };
  // Bit 0 tells of the chunk before c, so whether c itself is in use has to be read from the chunk
  // after it.
  auto prevInUse = [&](const uint8_t* c) { return (u32(c + 4) & 1) != 0; };
  // Stepping back 8 bytes lets a bin's pair of links be read like a chunk's, forward at +8 and
  // back at +16. For bin 3 these are bins[6] and bins[7].
  auto binHeader = [&](uint32_t i) { return reinterpret_cast<uint8_t*>(&st->bins[2 * i]) - 8; };
  // Such a state gives an empty result without error, and none of its links are followed.
  if (st->fastLimit == 0) return w;

  // Areas: the region, then each segment; the top lies in the last one.
  std::vector<std::pair<uint8_t*, uint8_t*>> areas;
  areas.emplace_back(st->regionStart, st->regionStart + st->regionUsed);
  for (auto* s = static_cast<uint8_t*>(st->segments); s; s = ptr(s)) {
    // Chunks start after the segment's two pointers, rounded up to 8: a segment at 0x1004 has its
    // first chunk at 0x1018.
    auto* a = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(s) + 16 + 7) & ~uintptr_t{7});
    areas.emplace_back(a, ptr(s + 8));
  }

  // Fast bins.
  std::set<const uint8_t*> fast;
  for (uint32_t i = 0; i < DL_MALLOC_NFASTBINS; ++i) {
    uint64_t n = 0;
    for (uint8_t* p = st->fastBins[i]; p; p = ptr(p + 8)) {
      // A damaged link could form a ring, so the count is capped. The comma records the error
      // before w is returned.
      if (++n > 10'000'000) return fail("fast bin cycle", p), w;
      // Each fast bin holds one size: 16 bytes in bin 0, 24 in bin 1, and so on.
      if (size(p) != 8 * (i + 2)) fail("fast chunk in wrong bin", p);
      if (!fast.insert(p).second) fail("fast chunk twice", p);
      w.fastBytes += size(p);
      ++w.fastCount;
      if (size(p) > w.largest) w.largest = size(p);
    }
  }
  // Checked one way round: the flag may be set while the fast bins are empty.
  if (w.fastCount && !(st->fastLimit & 2)) fail("fast chunks without the flag", st);

  // Bins.
  std::map<const uint8_t*, uint32_t> binned;
  for (uint32_t i = 1; i < DL_MALLOC_NBINS; ++i) {
    uint8_t* b = binHeader(i);
    uint8_t* prev = b;
    // The highest value lets the first chunk of a large bin pass the order check.
    uint32_t prevSize = UINT32_MAX;
    uint64_t n = 0;
    for (uint8_t* p = ptr(b + 8); p != b; prev = p, p = ptr(p + 8)) {
      if (++n > 10'000'000) return fail("bin cycle", p), w;
      if (ptr(p + 16) != prev) fail("bin back link broken", p);
      uint32_t s = size(p);
      // Bin 1 is exempt, here and in the bin map check below: it may hold chunks of any size.
      if (i >= 2 && DL_Malloc_binIndex(s) != i) fail("chunk in wrong bin", p);
      // From bin 32 on, sizes must not rise along the forward links; equal sizes may follow each
      // other.
      if (i >= 32 && s > prevSize) fail("large bin out of order", p);
      prevSize = s;
      if (!binned.emplace(p, i).second) fail("chunk in two bins", p);
      w.binnedBytes += s;
      ++w.binnedCount;
      if (s > w.largest) w.largest = s;
    }
    if (ptr(b + 16) != prev) fail("bin last link broken", b);
    // Bin 37 has bit 5 of word 1. A set bit over an empty bin is accepted; a clear bit over a
    // filled one is not.
    if (i >= 2 && n && !(st->binMap[i >> 5] & (1u << (i & 31)))) fail("bin map bit clear for a full bin", b);
  }

  // Chunks, area by area.
  size_t seenBinned = 0, seenFast = 0;
  bool topSeen = false;
  for (size_t a = 0; a < areas.size(); ++a) {
    uint8_t* c = areas[a].first;
    uint8_t* end = areas[a].second;
    bool prevFree = false;
    uint32_t prevChunkSize = 0;
    // Nothing lies before the first chunk that could be merged with it, so its bit must be set.
    if (c < end && !prevInUse(c)) fail("first chunk without previous-in-use", c);
    while (c < end) {
      if (c == st->top) {
        topSeen = true;
        w.topSize = size(c);
        if (c + size(c) != end) fail("top does not end its area", c);
        if (!prevInUse(c)) fail("top after a free chunk", c);
        if (prevFree) fail("free chunk next to the top", c);
        break;
      }
      uint32_t s = size(c);
      if (s == 0) {  // fence posts
        // A fence is two zero size fields, at c + 4 and c + 8, so it needs 12 bytes. With 24 or
        // more bytes left, the zero size is not a fence at the area's end.
        if (c + 12 > end || size(c + 4) != 0 || end - c >= 24) fail("bad fence", c);
        break;
      }
      if (s < DL_MALLOC_MINSIZE && c + s + 12 <= end && size(c + s) == 0) {  // a fenced top too small to free
        c += s;
        continue;
      }
      // Without a usable size the next chunk cannot be found, so the walk ends here.
      if (s < DL_MALLOC_MINSIZE || c + s > end) return fail("bad chunk size", c), w;
      if (prevInUse(c) == prevFree) fail("previous-in-use bit wrong", c);
      // The first 4 bytes repeat the previous chunk's size only while that chunk is free;
      // otherwise they belong to its data.
      if (prevFree && u32(c) != prevChunkSize) fail("boundary tag mismatch", c);
      uint8_t* next = c + s;
      // With fewer than 8 bytes left there is no following header to ask, and the chunk counts as
      // in use.
      bool inUse = next + 8 <= end ? prevInUse(next) : true;
      bool isFast = fast.count(c) != 0;
      auto bin = binned.find(c);
      if (inUse) {
        if (bin != binned.end()) fail("in-use chunk in a bin", c);
        // A chunk in a fast bin keeps its in-use mark, so only the set gathered earlier tells it
        // from a live block.
        if (isFast) ++seenFast;
        else w.inUse.insert(c);
      } else {
        if (isFast) fail("fast chunk marked free", c);
        if (bin == binned.end()) fail("free chunk in no bin", c);
        else ++seenBinned;
        if (prevFree) fail("two free chunks adjacent", c);
      }
      prevFree = !inUse;
      prevChunkSize = s;
      c = next;
    }
    if (a + 1 == areas.size() && c != st->top && areas[a].first != areas[a].second) fail("last area without the top", c);
  }
  if (!topSeen && st->regionUsed > 0) fail("top not found", st->top);
  if (seenBinned != binned.size()) fail("binned chunk outside the heap", st);
  if (seenFast != fast.size()) fail("fast chunk outside the heap", st);

  DL_Malloc_mallinfo_t info = DL_Malloc_mallinfo(st);
  uint64_t freeTotal = w.fastBytes + w.binnedBytes + w.topSize;
  uint64_t largest = w.largest;
  // The top keeps 24 bytes back, and 4 more go to the size field below: a top of 7184 bytes offers
  // 7156.
  if (w.topSize > 24 && w.topSize - 24 > largest) largest = w.topSize - 24;
  if (info.freeTotal != freeTotal) fail("free total differs", st);
  if (info.topSize != w.topSize) fail("top size differs", st);
  if (info.fastChunks != w.fastCount || info.fastBytes != w.fastBytes) fail("fast figures differ", st);
  // The top counts as one more free chunk.
  if (info.freeChunks != w.binnedCount + 1) fail("free chunk count differs", st);
  if (info.inUse != (st->obtained > freeTotal ? st->obtained - freeTotal : 0)) fail("in-use figure differs", st);
  if (info.largestFreeBlock != (largest >= 4 ? largest - 4 : 0)) fail("largest free block differs", st);
  if (info.totalPeak < info.obtained) fail("peak below obtained", st);
  uint64_t spanned = 0;
  for (auto& ar : areas) spanned += uint64_t(ar.second - ar.first);
  if (st->obtained < spanned) fail("obtained below the bytes in the areas", st);
  return w;
}

// A standalone heap: one OS block holding the state and its region.
class TestHeap {
 public:
  TestHeap(int32_t regionSize, bool growth) {
    block_ = static_cast<uint8_t*>(std::malloc(sizeof(DL_Malloc_State) + size_t(regionSize)));
    st_ = reinterpret_cast<DL_Malloc_State*>(block_);
    DL_Malloc_prime(st_, block_ + sizeof(DL_Malloc_State), regionSize, growth ? 1 : 0);
    if (growth) DL_Malloc_setnoncontiguous(st_);
  }
  ~TestHeap() {
    // The segment list hangs on the state, which lies inside block_, so the segments go first.
    DL_Malloc_freeSegments(st_);
    std::free(block_);
  }
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;
  DL_Malloc_State* state() const { return st_; }

 private:
  uint8_t* block_;
  DL_Malloc_State* st_;
};

// Random operations driven by a byte source, checked against a model of the live
// blocks (size and fill byte) and by the walker after each step. Returns an empty
// string when all went well.
class HeapDriver {
 public:
  HeapDriver(int32_t regionSize, bool growth) : heap_(regionSize, growth) {}

  std::string run(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
    while (pos_ < size_ && error_.empty()) step();
    // During the run a block's bytes are checked only when it is picked, so this pass finds damage
    // to the blocks left over.
    for (auto& [p, b] : live_) {
      if (!error_.empty()) break;
      check(p, b);
    }
    return error_;
  }

  size_t liveCount() const { return live_.size(); }
  DL_Malloc_State* state() const { return heap_.state(); }

 private:
  struct Block {
    uint32_t size;
    uint8_t fill;
  };

  uint32_t take(int bytes) {
    uint32_t v = 0;
    // The first byte is the highest, and past the end zeros are read, so a step cut short by the
    // end of input still completes.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (pos_ < size_ ? data_[pos_++] : 0);
    return v;
  }
  uint32_t requestSize() {
    uint32_t kind = take(1) % 16;
    if (kind < 9) return take(1) % 80;  // fast-bin sizes
    if (kind < 13) return take(2) % 1024;
    if (kind < 15) return take(3) % 70000;
    return take(1) == 0 ? DL_MALLOC_MAX_REQUEST + take(1) % 48 : take(3) % 300000;
  }
  uint8_t* pick() {
    if (live_.empty()) return nullptr;
    auto it = live_.begin();
    std::advance(it, take(2) % live_.size());
    return it->first;
  }
  void fillBlock(uint8_t* p, uint32_t n, uint8_t fill) { std::memset(p, fill, n); }
  void check(uint8_t* p, const Block& b) {
    for (uint32_t i = 0; i < b.size; ++i)
      if (p[i] != b.fill) return failWith("block contents changed", p);
  }
  void failWith(const char* why, const void* where) {
    if (!error_.empty()) return;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at %p after %zu steps", why, where, steps_);
    error_ = buf;
  }
  bool overlapsLive(const uint8_t* p, uint32_t n) const {
    auto it = live_.upper_bound(const_cast<uint8_t*>(p));
    // A block of 100 bytes at 0x1000 ends at 0x1064, which just passes when the next block is at
    // 0x1068.
    if (it != live_.end() && it->first - 4 < p + n) return true;  // data may not reach the next size field
    if (it != live_.begin()) {
      --it;
      // upper_bound skips an equal key, so a block handed out twice at the same address is caught
      // here too.
      if (it->first + it->second.size > p - 4) return true;
    }
    return false;
  }
  void adopt(uint8_t* p, uint32_t n) {
    if (reinterpret_cast<uintptr_t>(p) & 7) return failWith("misaligned block", p);
    if (overlapsLive(p, n)) return failWith("new block overlaps a live one", p);
    // The high bit keeps the fill from ever being 0, and neighbouring allocations get different
    // values.
    uint8_t fill = uint8_t(0x80 | (++fillSeed_ & 0x7F));
    fillBlock(p, n, fill);
    live_[p] = {n, fill};
  }

  void step() {
    ++steps_;
    DL_Malloc_State* st = heap_.state();
    switch (take(1) % 8) {
      case 0:
      case 1:
      case 2: {
        uint32_t n = requestSize();
        auto* p = static_cast<uint8_t*>(DL_Malloc_malloc(st, n));
        if (n >= DL_MALLOC_MAX_REQUEST && p) failWith("huge request served", p);
        if (p) adopt(p, n);
        break;
      }
      case 3:
      case 4: {
        uint8_t* p = pick();
        if (!p) break;
        // The contents must be checked before the release, because a freed chunk's links are
        // written where its data began.
        check(p, live_[p]);
        if (DL_Malloc_free(st, p) != 0) failWith("live block refused", p);
        live_.erase(p);
        if (take(1) % 4 == 0 && DL_Malloc_free(st, p) != 1) failWith("double free accepted", p);
        break;
      }
      case 5: {
        uint8_t* p = pick();
        if (!p) break;
        Block b = live_[p];
        check(p, b);
        uint32_t n = requestSize();
        int32_t invalid = 0;
        auto* q = static_cast<uint8_t*>(DL_Malloc_realloc(st, p, n, &invalid));
        if (invalid) return failWith("realloc refused a live block", p);
        if (!q) {
          // A null with invalid still 0 means no room. The old block must then be intact, and it
          // stays in the model.
          if (n < DL_MALLOC_MAX_REQUEST && !heapFull(n)) return failWith("realloc failed with room", p);
          check(p, b);
          break;
        }
        uint32_t keep = b.size < n ? b.size : n;
        for (uint32_t i = 0; i < keep; ++i)
          if (q[i] != b.fill) return failWith("realloc lost data", q);
        // The old entry goes first: q may equal p or overlap it, and adopt would report that as an
        // overlap.
        live_.erase(p);
        adopt(q, n);
        break;
      }
      case 6: {  // a pointer the heap must refuse
        uint8_t* bad = badPointer();
        if (!bad) break;
        int32_t invalid = 0;
        if (take(1) & 1) {
          if (DL_Malloc_free(st, bad) != 1) failWith("invalid pointer accepted by free", bad);
        } else if (DL_Malloc_realloc(st, bad, 16, &invalid) || invalid != 1) {
          failWith("invalid pointer accepted by realloc", bad);
        }
        break;
      }
      default:
        DL_Malloc_malloc_consolidate(st);
        break;
    }
    if (!error_.empty()) return;
    HeapWalk w = walkHeap(st);
    if (!w.error.empty()) return failWith(w.error.c_str(), st);
    for (auto& [p, b] : live_)
      if (!w.inUse.count(p - 8)) return failWith("live block not an in-use chunk", p);
    // Every live block was found in the set above, so equal counts make the two sets the same.
    if (w.inUse.size() != live_.size()) failWith("in-use chunk the model does not know", st);
  }

  // Whether a failure to serve n bytes is plausible: no free chunk or top can hold it.
  bool heapFull(uint32_t n) {
    DL_Malloc_mallinfo_t info = DL_Malloc_mallinfo(heap_.state());
    // The 32 bytes are slack for overhead: with 100 bytes as the largest block, a failure for 64
    // is an error and one for 69 is not. On a heap that may grow, any failure is accepted.
    return uint64_t(n) + 32 > info.largestFreeBlock || heap_.state()->growthAllowed;
  }

  uint8_t* badPointer() {
    switch (take(1) % 3) {
      case 0:
        return reinterpret_cast<uint8_t*>(&foreign_[2]);
      case 1: {  // inside a live block (its contents are the fill pattern)
        uint8_t* p = pick();
        if (!p || live_[p].size < 24) return nullptr;
        // A block of 64 bytes gives offsets 8 to 48. Below 24 bytes the divisor would be zero or
        // wrap around, hence the test above.
        return p + 8 * (1 + take(1) % (live_[p].size / 8 - 2));
      }
      default: {
        uint8_t* p = pick();
        return p ? p + 4 : nullptr;
      }
    }
  }

  TestHeap heap_;
  std::map<uint8_t*, Block> live_;
  uint64_t foreign_[8] = {};
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, pos_ = 0, steps_ = 0;
  uint32_t fillSeed_ = 0;
  std::string error_;
};

}  // namespace quillon::test
