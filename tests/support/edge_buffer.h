// A buffer that ends exactly at an inaccessible page, for tests of bounds.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace quillon::test {

// `size` bytes that end exactly at an inaccessible page: reading or writing one
// byte past the end faults, with or without a sanitizer.
class EdgeBuffer {
 public:
  explicit EdgeBuffer(size_t size, unsigned char fill = 'x') : size_(size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (size + page - 1) / page + 1;
    mapSize_ = (dataPages + 1) * page;
    void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
      map_ = nullptr;
      return;
    }
    map_ = static_cast<unsigned char*>(m);
    mprotect(map_ + dataPages * page, page, PROT_NONE);
    data_ = map_ + dataPages * page - size;
    std::memset(data_, fill, size);
  }
  ~EdgeBuffer() {
    if (map_ != nullptr) munmap(map_, mapSize_);
  }
  EdgeBuffer(const EdgeBuffer&) = delete;
  EdgeBuffer& operator=(const EdgeBuffer&) = delete;

  bool ok() const noexcept { return map_ != nullptr; }
  char* data() noexcept { return reinterpret_cast<char*>(data_); }
  size_t size() const noexcept { return size_; }
  std::string contents() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

 private:
  unsigned char* map_ = nullptr;
  unsigned char* data_ = nullptr;
  size_t mapSize_ = 0;
  size_t size_;
};

}  // namespace quillon::test
