// Recognising movie and still-image files by their first bytes and their MP4 boxes.
#include "base/ny/ny.h"
#include "media/video/video.h"
#include "core/file/file.h"

namespace {

uint32_t be32(const uint8_t* p) noexcept {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Compares exactly four bytes, so type needs no terminating zero and the one in name is left out.
bool is(const uint8_t* type, const char* name) noexcept { return NyMemcmp(type, name, 4) == 0; }

// With an element size of 1 the result counts bytes, so a short read at the end of the file is a
// failure.
bool readExactly(qmoFile* file, void* out, uint64_t count) noexcept {
  return qmoFileRead(out, 1, count, file) == count;
}

// Positions are 32-bit in the file layer: a box end past that range is a failure, and
// so is a seek that does not land where it was asked to.
bool seekTo(qmoFile* file, int64_t position) noexcept {
  if (position < 0 || position > INT32_MAX) return false;
  return qmoFileSeek(file, position, 0) == QMO_SUCCESS && int64_t(qmoFileTell(file)) == position;
}

// These boxes hold nothing but further boxes, and parseBox() descends into them. Of the others it
// looks inside ftyp and stsd and steps over the rest by their size.
bool isContainerBox(const uint8_t* type) noexcept {
  return is(type, "moov") || is(type, "trak") || is(type, "mdia") || is(type, "minf") || is(type, "stbl");
}

// Real files nest five container boxes deep; a deeper file is refused rather than
// walked with one stack frame per 8 bytes of it.
constexpr int32_t kMaxDepth = 16;

int32_t parseBox(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio, int32_t depth) noexcept;

}  // namespace

// Parses the one box at the current file position, with whatever it contains. The outputs are
// written only on a match, so values found by earlier calls stay in place.
extern "C" int32_t qmoVideoParseMP4Box(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio) noexcept {
  if (file == nullptr || container == nullptr || video == nullptr || audio == nullptr) return 0;
  return parseBox(file, container, video, audio, 0);
}

namespace {

int32_t parseBox(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio, int32_t depth) noexcept {
  uint8_t header[8];
  if (!readExactly(file, header, 8)) return 0;
  const uint32_t size = be32(header);
  if (size == 0) return 0;
  // The size counts the 8 header bytes already read: a 24-byte box at offset 0 ends at 8 + 24 - 8
  // = 24. 64-bit sums keep a huge size from wrapping before seekTo() checks the range.
  const int64_t end = int64_t(qmoFileTell(file)) + int64_t(size) - 8;
  const uint8_t* type = header + 4;

  if (is(type, "ftyp")) {
    // Steps over the major brand and the minor version: only the compatible brands after them
    // decide.
    if (qmoFileSeek(file, 8, 1) != QMO_SUCCESS) return 0;
    bool matched = false;
    uint8_t brand[4];
    // A 24-byte ftyp box at offset 0 gives two brands, at 16 and 20. The + 4 keeps a shorter
    // remainder from being read into the next box. With several known brands the last one wins.
    while (int64_t(qmoFileTell(file)) + 4 <= end && readExactly(file, brand, 4)) {
      if (brand[0] == '3' && brand[1] == 'g') {
        *container = QMO_VIDEO_CODEC_3GPP;
        matched = true;
      } else if (is(brand, "mp42") || is(brand, "mp41") || is(brand, "isom") || is(brand, "iso2") ||
                 (brand[0] == 'q' && brand[1] == 't')) {
        *container = QMO_VIDEO_CODEC_MP4;
        matched = true;
      }
    }
    return matched && seekTo(file, end) ? 1 : 0;
  }
  if (isContainerBox(type)) {
    if (depth >= kMaxDepth) return 0;
    while (int64_t(qmoFileTell(file)) < end) {
      if (parseBox(file, container, video, audio, depth + 1) == 0) return 0;
      // With both codecs known the walk ends early, and the position stays behind the child just
      // parsed, not at this container's end.
      if (*video != 0 && *audio != 0) return 1;
    }
    return seekTo(file, end) ? 1 : 0;
  }
  if (is(type, "stsd")) {
    uint8_t entry[8];
    // Skips the version, flags and entry count, then reads the size and format of the first entry.
    // Later entries are not looked at.
    if (qmoFileSeek(file, 8, 1) != QMO_SUCCESS || !readExactly(file, entry, 8)) return 0;
    const uint8_t* format = entry + 4;
    // Depends on an ftyp box parsed earlier: without one the plain AVC and AAC values are chosen.
    const bool mp4 = *container == QMO_VIDEO_CODEC_MP4;
    if (is(format, "mp4v")) *video = QMO_VIDEO_CODEC_MPEG4;
    else if (is(format, "avc1")) *video = mp4 ? QMO_VIDEO_CODEC_MP4_AVC : QMO_VIDEO_CODEC_AVC;
    else if (is(format, "encv") || is(format, "s263")) *video = QMO_VIDEO_CODEC_H263;
    else if (is(format, "mp4a") || is(format, "enca")) *audio = mp4 ? QMO_VIDEO_CODEC_MP4_AAC : QMO_VIDEO_CODEC_AAC;
    else if (is(format, "samr") || is(format, "sawb")) *audio = QMO_VIDEO_CODEC_AMR;
    return seekTo(file, end) ? 1 : 0;
  }
  return seekTo(file, end) ? 1 : 0;
}

}  // namespace

extern "C" {

int32_t qmoVideoGetFileFormat(qmoFile* file, int32_t* container, int32_t* video, int32_t* audio) noexcept {
  if (file == nullptr || container == nullptr || video == nullptr || audio == nullptr) return 0;
  uint8_t head[12];
  if (!readExactly(file, head, 12)) return 0;
  if ((head[0] == 'C' || head[0] == 'F') && head[1] == 'W' && head[2] == 'S') {
    *container = *video = *audio = QMO_VIDEO_CODEC_SWF;
    return 1;
  }
  // The segment length fills bytes 4 and 5, so the identifier starts at 6. Five bytes are compared
  // to include its terminating zero.
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF &&
      ((head[3] == 0xE1 && NyMemcmp(head + 6, "Exif", 5) == 0) ||
       (head[3] == 0xE0 && NyMemcmp(head + 6, "JFIF", 5) == 0))) {
    *container = *video = *audio = QMO_VIDEO_CODEC_JPEG;
    return 1;
  }
  *container = *video = *audio = 0;
  if (qmoFileSeek(file, 0, 2) != QMO_SUCCESS) return 0;
  const int64_t size = qmoFileTell(file);
  // The 12 signature bytes were consumed above, so the walk has to go back to the first box.
  if (!seekTo(file, 0)) return 0;
  for (int64_t at = qmoFileTell(file); at < size;) {
    if (qmoVideoParseMP4Box(file, container, video, audio) == 0) return 0;
    const int64_t next = qmoFileTell(file);
    // Each pass must move forward, or a box that ends where it began would keep the loop going
    // forever.
    if (next <= at) return 0;
    at = next;
  }
  // Audio may stay 0: a silent movie is still recognised.
  return *container != 0 && *video != 0 ? 1 : 0;
}

}  // extern "C"
