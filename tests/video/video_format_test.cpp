// Recognising files: JPEG and SWF by their first bytes, MP4 and 3GPP by their boxes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/video/jpeg_fixture.h"
#include "tests/video/video_fixture.h"

namespace quillon::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so a chain of + extends a copy and the named pieces can be used
// again.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// The size counts the 8 bytes of the box's own header as well: a payload of 5 bytes gives 13.
// Nested boxes are built from the inside out, so each outer size is right.
Bytes box(const char* type, const Bytes& payload) { return be32(uint32_t(payload.size() + 8)) + text(type) + payload; }
Bytes ftyp(std::initializer_list<const char*> brands) {
  Bytes payload = text("isom") + be32(0);  // major brand and minor version, skipped
  for (const char* b : brands) payload = payload + text(b);
  return box("ftyp", payload);
}
// A track whose first sample entry has this format.
Bytes track(const char* format) {
  // Zero version and flags, an entry count of 1, then the entry, whose box type is the format
  // looked for; its 8 zero bytes only fill it out.
  const Bytes stsd = box("stsd", be32(0) + be32(1) + box(format, Bytes(8, 0)));
  return box("trak", box("mdia", box("minf", box("stbl", stsd))));
}
// Brings a bare signature up to 12 bytes, as the table's 11-byte row expects shorter data to be
// refused before any output is written.
Bytes padded(Bytes b) {
  b.resize(12, 0);
  return b;
}

// `recognised` is the expected return value, the other three the expected outputs; -1 means that
// the call left them as they were.
struct FormatCase {
  const char* name;
  Bytes data;
  int32_t recognised, container, video, audio;
};

class VideoFormat : public VideoFixture {
 protected:
  // `data` is the caller's copy and outlives the open file that reads from it. The outputs start
  // at -1 to tell a written 0 from no write at all.
  static int32_t recognise(Bytes data, int32_t* c, int32_t* v, int32_t* a) {
    qmoFile* f = qmoFileOpenFromMemory(data.data(), int64_t(data.size()));
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return -1;
    *c = *v = *a = -1;
    const int32_t r = qmoVideoGetFileFormat(f, c, v, a);
    qmoFileClose(f);
    return r;
  }
};

TEST_F(VideoFormat, RecognitionTable) {
  const Bytes jfif = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10} + text("JFIF") + Bytes{0, 1, 1};
  // The segment length 0x1234 goes far beyond the data, yet the file must be recognised: the
  // marker and its text decide, not the length.
  const Bytes exif = Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34} + text("Exif") + Bytes{0, 0};
  const Bytes mp4 = ftyp({"isom", "avc1"}) + box("moov", track("avc1") + track("mp4a"));
  // Every box is well formed and a video track lies at the bottom, but the expected video code is
  // 0: the walk has to give up before it gets 200 levels down.
  const Bytes deep = [] {
    Bytes b = track("avc1");
    for (int i = 0; i < 200; ++i) b = box("moov", b);
    return ftyp({"mp42"}) + b;
  }();
  // The codec codes depend on the container: avc1 is 9 in MP4 but 5 in 3GPP, and mp4a is 10 or 7.
  // A file without sound is still recognised, with audio 0; one without a video track is not.
  const FormatCase cases[] = {
      {"JFIF", jfif, 1, 3, 3, 3},
      {"Exif", exif, 1, 3, 3, 3},
      {"JFIF marker with Exif text", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0} + text("Exif") + Bytes{0, 0}, 0, 0, 0, 0},
      {"JPEG without JFIF or Exif", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43} + Bytes(6, 0), 0, 0, 0, 0},
      {"made by libjpeg", makeQuadrantJpeg(8, 8), 1, 3, 3, 3},
      {"SWF compressed", padded(text("CWS\x0a")), 1, 11, 11, 11},
      {"SWF plain", padded(text("FWS\x06")), 1, 11, 11, 11},
      {"MP4 isom avc1 mp4a", mp4, 1, 1, 9, 10},
      {"MP4 qt brand, mp4v", ftyp({"qt  "}) + box("moov", track("mp4v")), 1, 1, 8, 0},
      {"3GPP s263 samr", ftyp({"3gp4"}) + box("moov", track("s263") + track("samr")), 1, 2, 4, 6},
      {"3GPP avc1 mp4a", ftyp({"3gp6"}) + box("moov", track("avc1") + track("mp4a")), 1, 2, 5, 7},
      {"later brand overrides", ftyp({"3gp4", "mp42"}) + box("moov", track("avc1")), 1, 1, 9, 0},
      {"other boxes skipped", ftyp({"mp41"}) + box("free", Bytes(5, 7)) + box("moov", track("avc1")), 1, 1, 9, 0},
      {"no video track", ftyp({"mp42"}) + box("moov", track("mp4a")), 0, 1, 0, 10},
      {"no known brand", ftyp({"abcd"}) + box("moov", track("avc1")), 0, 0, 0, 0},
      {"box size 0", ftyp({"mp42"}) + be32(0) + text("moov") + Bytes(8, 0), 0, 1, 0, 0},
      {"stsd cut short", ftyp({"mp42"}) + be32(24) + text("stsd") + be32(0) + be32(1), 0, 1, 0, 0},
      {"nested past any real file", deep, 0, 1, 0, 0},
      {"11 bytes", Bytes(jfif.begin(), jfif.begin() + 11), 0, -1, -1, -1},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t container, video, audio;
    EXPECT_EQ(recognise(c.data, &container, &video, &audio), c.recognised);
    EXPECT_EQ(container, c.container);
    EXPECT_EQ(video, c.video);
    EXPECT_EQ(audio, c.audio);
  }
}

// Both a video and an audio codec known: the walk stops inside the container at once.
TEST_F(VideoFormat, ContainerWalkStopsOnceBothCodecsAreKnown) {
  Bytes data = box("moov", track("avc1") + track("mp4a") + Bytes{0, 0, 0, 0});  // then a broken box
  qmoFile* f = qmoFileOpenFromMemory(data.data(), int64_t(data.size()));
  ASSERT_NE(f, nullptr);
  // There is no ftyp box here, so the container is passed in; it selects the MP4 codes 9 and 10.
  int32_t container = QMO_VIDEO_CODEC_MP4, video = 0, audio = 0;
  EXPECT_EQ(qmoVideoParseMP4Box(f, &container, &video, &audio), 1);
  EXPECT_EQ(video, 9);
  EXPECT_EQ(audio, 10);
  // The position is just before the four zero bytes, which shows that the broken box was never
  // read.
  EXPECT_EQ(qmoFileTell(f), int32_t(data.size() - 4));
  qmoFileClose(f);
}

TEST_F(VideoFormat, SizeOfAJpegInMemory) {
  // Unequal sides, so that swapped width and height would show.
  const Bytes jpeg = makeQuadrantJpeg(40, 24);
  uint32_t w = 1, h = 1;
  EXPECT_EQ(qmoVideoGetSizeFromBuffer_iphone(jpeg.data(), uint32_t(jpeg.size()), &w, &h), 1);
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(h, 24u);
  const Bytes garbage(64, 0x5A);
  // w and h still hold 40 and 24 here, so the zeros below show that a failed call clears them.
  EXPECT_EQ(qmoVideoGetSizeFromBuffer_iphone(garbage.data(), uint32_t(garbage.size()), &w, &h), 0);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(qmoVideoGetSizeFromBuffer_iphone(nullptr, 0, &w, &h), 0);
}

}  // namespace
}  // namespace quillon::test
