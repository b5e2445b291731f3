// The system log's output: what reaches standard error for each entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/log/log.h"

namespace {

using quillon::platform::logSetEcho;
using quillon::platform::logWrite;

// Standard error into a pipe in packet mode, where each write is read back on its own.
class StderrPackets {
 public:
  StderrPackets() {
    if (pipe2(fds_, O_DIRECT) != 0) return;
    saved_ = dup(STDERR_FILENO);
    ok_ = saved_ >= 0 && dup2(fds_[1], STDERR_FILENO) >= 0;
    logSetEcho(true);
  }
  ~StderrPackets() {
    logSetEcho(false);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    close(fds_[0]);
    close(fds_[1]);
  }
  bool ok() const { return ok_; }
  // The next write's bytes.
  std::string next() {
    char buf[8192];
    const ssize_t n = read(fds_[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  bool ok_ = false;
};

// Lines of different threads cannot interleave when each entry, line feed included,
// goes out in one write.
TEST(Log, EachEntryGoesOutWithItsLineFeedInOneWrite) {
  StderrPackets out;
  ASSERT_TRUE(out.ok());
  const std::string longText(3000, 'x');  // longer than the entry put together on the stack
  struct Case {
    std::string text, written;
  } cases[] = {{"plain", "plain\n"}, {"ends\n", "ends\n"}, {"", "\n"}, {longText, longText + "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    logWrite(c.text.c_str());
    EXPECT_EQ(out.next(), c.written);
  }
}

}  // namespace
