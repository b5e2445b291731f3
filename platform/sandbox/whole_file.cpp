// Whole files: read at once, and replaced at once through a renamed temporary.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sandbox/sandbox.h"

namespace quillon::platform {

bool writeFileAtomically(const std::string& path, const std::string& bytes) noexcept {
  try {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool readWholeFile(const std::string& path, std::string& bytes) noexcept {
  try {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    ::close(fd);
    return n == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace quillon::platform
