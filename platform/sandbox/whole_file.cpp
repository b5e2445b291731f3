// Whole files: read at once, and replaced at once through a renamed temporary.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/sandbox/sandbox.h"

namespace quillon::platform {

namespace {

// write may take only part of the data: if it takes 4 bytes of 10, the next round offers the other
// 6. An interrupted call is simply repeated.
bool writeAll(int fd, const char* data, size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes, const AtomicWriteOptions& options) noexcept {
  try {
    // The temporary's default name puts it in the target's folder, since rename works only within
    // one file system. Process and thread ids keep simultaneous writers apart.
    const std::string temporary = !options.temporary.empty()
                                      ? options.temporary
                                      : path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    int fd;
    do fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(options.mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the path naming a
    // file whose contents were never stored.
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // close stands first so that it runs whatever happened before; rename is reached only when
    // both the write and the close succeeded.
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    const size_t slash = path.rfind('/');
    // Keeping the slash makes the folder of "/file" come out as "/" and not as an empty string.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // A folder that can't be opened is no failure, as the new contents are already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);  // the rename itself; a failure here leaves either contents whole
      ::close(dir);
    }
    return true;
  } catch (...) {
    return false;
  }
}

FileRead readRegularFile(const std::string& path, std::string& bytes, size_t most) noexcept {
  bytes.clear();
  int fd;
  // Without O_NONBLOCK, opening a pipe waits until something opens it for writing.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileRead::kFailed;
  FileRead result = FileRead::kRead;
  struct stat st {};
  // Asking about the open descriptor, not the path, ensures that the file checked is the one read.
  if (::fstat(fd, &st) != 0) {
    result = FileRead::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    result = FileRead::kNotRegular;
  } else {
    try {
      char buffer[8192];
      for (;;) {
        // At the bound, one byte more tells a file of exactly `most` bytes from a longer one.
        const size_t room = bytes.size() < most ? most - bytes.size() : 1;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = FileRead::kFailed;
        if (n <= 0) break;
        // With `most` 10, a 10-byte file reads 0 bytes on the extra round and ends as kRead; an
        // 11-byte file reads 1, which is dropped, and ends as kTooLarge.
        if (bytes.size() >= most) {
          result = FileRead::kTooLarge;
          break;
        }
        bytes.append(buffer, size_t(n));
      }
    } catch (...) {
      // Callers look to errno for the reason, so running out of memory while appending is given
      // one.
      errno = ENOMEM;
      result = FileRead::kFailed;
    }
  }
  // close may change errno, which Script::load turns into its message.
  const int why = errno;
  ::close(fd);
  errno = why;
  return result;
}

bool readWholeFile(const std::string& path, std::string& bytes, size_t most) noexcept {
  const FileRead read = readRegularFile(path, bytes, most);
  // A file cut off at `most` counts as success here; callers that must notice the cut use
  // readRegularFile.
  return read == FileRead::kRead || read == FileRead::kTooLarge;
}

}  // namespace quillon::platform
