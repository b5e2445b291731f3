// Random sequences of operations on several files at once, checked step by step
// against a model of each file and, after every flush and at the end, against the
// bytes on disk.
#include <random>
#include <string>
#include <vector>

#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

// What a file opened in binary mode holds and where it stands.
struct Model {
  std::string bytes;
  size_t pos = 0;
  bool append = false;

  // Reading at or past the end returns an empty string and leaves pos where it is. Clamping the
  // first argument of substr matters because a seek can leave pos beyond the size, and substr
  // throws when its start is past the end.
  std::string read(size_t n) {
    const size_t take = pos < bytes.size() ? std::min(n, bytes.size() - pos) : 0;
    std::string out = bytes.substr(std::min(pos, bytes.size()), take);
    pos += take;
    return out;
  }
  void write(const std::string& data) {
    // An empty write leaves everything alone: it neither moves an appending file to its end nor
    // fills a gap left by a seek.
    if (data.empty()) return;
    if (append) pos = bytes.size();
    // A gap between the end and pos becomes zeros first. With 2 bytes held and pos at 5, writing
    // "xyz" pads to 5, replaces nothing, adds three and leaves pos at 8. With 10 bytes held and
    // pos at 8, five new bytes replace two and the size becomes 13.
    if (bytes.size() < pos) bytes.resize(pos, '\0');
    bytes.replace(pos, std::min(data.size(), bytes.size() - pos), data);
    pos += data.size();
  }
};

class FileModel : public FileFixture {};

TEST_F(FileModel, RandomOperationsMatchTheModel) {
  std::filesystem::create_directories(folder('x'));
  // The fixed seed makes each run draw the same sequence, so a failing round can be repeated.
  // Adding or removing a single pick changes everything drawn after it.
  std::mt19937 rng(20261214);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  const size_t sizes[] = {0, 1, 2, 7, 100, 510, 511, 512, 513, 600, 1024, 1025};
  const char* modes[] = {"r+b", "w+b", "a+b"};

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    constexpr int kFiles = 3;
    std::vector<qmoFile*> files(kFiles);
    std::vector<Model> models(kFiles);
    std::vector<std::string> names(kFiles);
    std::string log;
    for (int i = 0; i < kFiles; ++i) {
      names[i] = "m" + std::to_string(i);
      std::string initial(sizes[pick(std::size(sizes))], '\0');
      for (char& c : initial) c = char('a' + pick(26));
      put('x', names[i], initial);
      const char* mode = modes[pick(3)];
      files[i] = qmoFileOpen(raw(names[i]).c_str(), mode);
      ASSERT_NE(files[i], nullptr);
      // A "w" mode empties the file just put on disk, so its model starts with nothing. The
      // position starts at 0 even for "a+b", where reads begin at the front until a write moves to
      // the end.
      models[i].bytes = mode[0] == 'w' ? "" : initial;
      models[i].append = mode[0] == 'a';
      log += names[i] + "=" + mode + " ";
    }
    for (int step = 0; step < 120; ++step) {
      const int i = int(pick(kFiles));
      qmoFile* f = files[i];
      Model& m = models[i];
      const size_t n = pick(4) == 0 ? sizes[pick(std::size(sizes))] : pick(40);
      const int op = int(pick(9));
      // The entry is added before the operation runs, so the trace of a failure ends with the step
      // that failed, as file:operation/length.
      log += std::to_string(i) + ":" + std::to_string(op) + "/" + std::to_string(n) + " ";
      SCOPED_TRACE(log);
      switch (op) {
        case 0: {  // read
          std::string buf(n, '\0');
          const uint64_t got = qmoFileRead(buf.data(), 1, n, f);
          buf.resize(got);
          ASSERT_EQ(buf, m.read(n));
          break;
        }
        case 1: {  // write
          std::string data(n, '\0');
          for (char& c : data) c = char('A' + pick(26));
          ASSERT_EQ(qmoFileWrite(data.data(), 1, n, f), n);
          m.write(data);
          break;
        }
        case 2: {  // seek
          const int32_t origin = int32_t(pick(3));
          const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m.pos) : int64_t(m.bytes.size());
          // The target is drawn first, from 0 to 19 past the end, and the offset is worked out
          // from it, so no origin leads to a negative position. With 10 bytes, a target of 4 and
          // origin 2, the offset is -6.
          const int64_t target = int64_t(pick(m.bytes.size() + 20));
          ASSERT_EQ(qmoFileSeek(f, target - base, origin), QMO_SUCCESS);
          m.pos = size_t(target);
          break;
        }
        case 3:  // tell
          ASSERT_EQ(qmoFileTell(f), int32_t(m.pos));
          break;
        case 4: {  // get char
          const std::string want = m.read(1);
          ASSERT_EQ(qmoFileGetChar(f), want.empty() ? -1 : int32_t(uint8_t(want[0])));
          break;
        }
        case 5: {  // put char
          const char c = char('0' + pick(10));
          ASSERT_EQ(qmoFilePutChar(c, f), c);
          m.write(std::string(1, c));
          break;
        }
        case 6: {  // read string
          // One byte more than n leaves room for the terminator, and the '#' filling shows whether
          // the call really wrote it.
          std::vector<char> buf(n + 1, '#');
          char* r = qmoFileReadString(buf.data(), uint32_t(buf.size()), f);
          std::string want;
          while (want.size() < n) {
            const std::string c = m.read(1);
            if (c.empty()) break;
            want += c;
            if (c[0] == '\n') break;
          }
          // A one-byte buffer holds just the terminator, so the call returns the buffer even at
          // the end of the file. This must be tested before want.empty(), which is also true here.
          if (n == 0) {
            ASSERT_EQ(r, buf.data());
          } else if (want.empty()) {
            ASSERT_EQ(r, nullptr);
          } else {
            ASSERT_EQ(r, buf.data());
            ASSERT_EQ(std::string(buf.data(), want.size()), want);  // bytes of a hole may be zeros
            ASSERT_EQ(buf[want.size()], '\0');
          }
          break;
        }
        case 7:  // flush, then the disk holds the model
          ASSERT_EQ(qmoFileFlush(f), QMO_SUCCESS);
          ASSERT_EQ(get('x', names[i]), m.bytes);
          break;
        case 8:  // size
          ASSERT_EQ(qmoFileGetSize(f), int32_t(m.bytes.size()));
          break;
      }
    }
    for (int i = 0; i < kFiles; ++i) {
      // Closing has to bring the disk up to date by itself, since the last steps on a file need
      // not include a flush.
      ASSERT_EQ(qmoFileClose(files[i]), QMO_SUCCESS);
      EXPECT_EQ(get('x', names[i]), models[i].bytes) << names[i];
    }
  }
}

}  // namespace
}  // namespace quillon::test
