// Whole files: read at once, and replaced at once through a renamed temporary.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/sandbox/sandbox.h"

namespace quillon::platform {

namespace {

bool writeAll(int fd, const char* data, size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes, const AtomicWriteOptions& options) noexcept {
  try {
    const std::string temporary = !options.temporary.empty()
                                      ? options.temporary
                                      : path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    int fd;
    do fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(options.mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);  // the rename itself; a failure here leaves either contents whole
      ::close(dir);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool readWholeFile(const std::string& path, std::string& bytes, size_t most) noexcept {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t n = 0;
  try {
    bytes.clear();
    char buffer[8192];
    while (bytes.size() < most) {
      n = ::read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
  } catch (...) {
    n = -1;
  }
  ::close(fd);
  return n >= 0;
}

}  // namespace quillon::platform
