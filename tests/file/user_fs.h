// A file system of the hosted program, written here in C++: a map of paths to bytes,
// whose directories are the parents of files plus those named in `emptyDirs`. It
// keeps account of the handles and listings it gives out, and can stop one call at a
// gate so that another thread acts while the call runs with the global lock released.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file/file.h"

namespace quillon::test {

struct UserHandle {
  std::string path;
  size_t pos = 0;
  int busy = 0;  // calls running on it
  bool closed = false;
};
struct UserList {
  std::vector<std::string> names;
  size_t next = 0;
  bool closed = false;
};

struct UserFS {
  std::map<std::string, std::string> files;
  std::vector<std::string> emptyDirs;
  bool forceAnswer = false;  // read and write answer `answer` instead of the bytes moved
  uint32_t answer = 0;
  int32_t tellBonus = 0;        // a size that is more than the file gives
  std::function<void()> atEnd;  // run by a read that meets the end of the file
  std::string lastMode;

  // The gate: the `gateSkip`+1-th call of entry `gateAt` reports `entered` and waits
  // for `proceed`.
  std::string gateAt;
  int gateSkip = 0;
  std::binary_semaphore entered{0};
  std::binary_semaphore proceed{0};
  std::atomic<bool> removed{false};  // set by the test once the file system is removed

  // Accounting, read once the calls are over.
  std::mutex m;
  std::vector<std::unique_ptr<UserHandle>> handles;
  std::vector<std::unique_ptr<UserList>> lists;
  int badCloses = 0;        // a close of a handle or listing never given out, or closed already
  int closedWhileBusy = 0;  // a close while another call used the handle
  int callsAfterRemoval = 0;
  std::thread::id lastThread;  // of the last callback
  int entered_ = 0;            // callbacks so far

  void enter(const char* entry) {
    {
      std::lock_guard<std::mutex> lock(m);
      lastThread = std::this_thread::get_id();
      ++entered_;
      const bool closing = std::strcmp(entry, "close") == 0 || std::strcmp(entry, "listClose") == 0;
      if (removed.load() && !closing) ++callsAfterRemoval;
      if (gateAt != entry || gateSkip-- != 0) return;
    }
    entered.release();
    proceed.acquire();
  }
  UserHandle* handle(void* h) {
    std::lock_guard<std::mutex> lock(m);
    for (auto& u : handles)
      if (u.get() == h && !u->closed) return u.get();
    return nullptr;
  }
  int openHandles() {
    std::lock_guard<std::mutex> lock(m);
    return int(std::count_if(handles.begin(), handles.end(), [](const auto& u) { return !u->closed; }));
  }
  int openLists() {
    std::lock_guard<std::mutex> lock(m);
    return int(std::count_if(lists.begin(), lists.end(), [](const auto& l) { return !l->closed; }));
  }
};
inline UserFS* gFS = nullptr;

// Marks a handle busy for the length of one call.
struct Busy {
  explicit Busy(UserHandle* h) : h_(h) {
    std::lock_guard<std::mutex> lock(gFS->m);
    ++h_->busy;
  }
  ~Busy() {
    std::lock_guard<std::mutex> lock(gFS->m);
    --h_->busy;
  }
  UserHandle* h_;
};

inline void* uOpen(const char* path, const char* mode) {
  gFS->enter("open");
  gFS->lastMode = mode;
  auto it = gFS->files.find(path);
  if (mode[0] == 'r' && it == gFS->files.end()) return nullptr;
  if (mode[0] == 'w') gFS->files[path].clear();
  std::lock_guard<std::mutex> lock(gFS->m);
  gFS->handles.push_back(std::make_unique<UserHandle>(UserHandle{path}));
  return gFS->handles.back().get();
}
inline uint32_t uRead(void* buffer, uint32_t size, uint32_t count, void* h) {
  UserHandle* f = gFS->handle(h);
  if (f == nullptr) return 0;
  Busy busy(f);
  gFS->enter("read");
  const std::string& b = gFS->files[f->path];
  const size_t n = std::min<size_t>(size_t(size) * count, f->pos < b.size() ? b.size() - f->pos : 0);
  std::memcpy(buffer, b.data() + f->pos, n);
  f->pos += n;
  if (n == 0 && gFS->atEnd) gFS->atEnd();
  return gFS->forceAnswer ? gFS->answer : uint32_t(n);
}
inline int32_t uSeek(void* h, int32_t offset, int32_t origin) {
  UserHandle* f = gFS->handle(h);
  if (f == nullptr) return 1;
  Busy busy(f);
  gFS->enter("seek");
  const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->pos) : int64_t(gFS->files[f->path].size());
  if (base + offset < 0) return 1;
  f->pos = size_t(base + offset);
  return 0;
}
inline int32_t uTell(void* h) {
  UserHandle* f = gFS->handle(h);
  if (f == nullptr) return -1;
  gFS->enter("tell");
  return int32_t(f->pos) + (f->pos == gFS->files[f->path].size() ? gFS->tellBonus : 0);
}
inline int32_t uClose(void* h) {
  gFS->enter("close");
  UserHandle* f = gFS->handle(h);
  std::lock_guard<std::mutex> lock(gFS->m);
  if (f == nullptr) {
    ++gFS->badCloses;
    return 1;
  }
  if (f->busy != 0) ++gFS->closedWhileBusy;
  f->closed = true;
  return 0;
}
inline void* uListOpen(const char* path) {
  gFS->enter("listOpen");
  std::string dir = path;
  auto list = std::make_unique<UserList>();
  bool known = std::find(gFS->emptyDirs.begin(), gFS->emptyDirs.end(), dir) != gFS->emptyDirs.end();
  for (const auto& [p, bytes] : gFS->files) {
    if (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/') {
      list->names.push_back(p.substr(dir.size() + 1));
      known = true;
    }
  }
  if (!known) return nullptr;
  std::lock_guard<std::mutex> lock(gFS->m);
  gFS->lists.push_back(std::move(list));
  return gFS->lists.back().get();
}
// Fills the whole buffer when the name is longer, without a terminator.
inline int32_t uListNext(void* l, char* buffer, int32_t size) {
  gFS->enter("listNext");
  auto* list = static_cast<UserList*>(l);
  if (list->next >= list->names.size()) return 1;
  const std::string& name = list->names[list->next++];
  std::memcpy(buffer, name.c_str(), std::min<size_t>(name.size() + 1, size_t(size)));
  return 0;
}
inline int32_t uListClose(void* l) {
  gFS->enter("listClose");
  std::lock_guard<std::mutex> lock(gFS->m);
  auto it = std::find_if(gFS->lists.begin(), gFS->lists.end(), [l](const auto& u) { return u.get() == l; });
  if (it == gFS->lists.end() || (*it)->closed) {
    ++gFS->badCloses;
    return 1;
  }
  (*it)->closed = true;
  return 0;
}
inline uint32_t uWrite(const void* data, uint32_t size, uint32_t count, void* h) {
  UserHandle* f = gFS->handle(h);
  if (f == nullptr) return 0;
  Busy busy(f);
  gFS->enter("write");
  std::string& b = gFS->files[f->path];
  const size_t n = size_t(size) * count;
  if (b.size() < f->pos + n) b.resize(f->pos + n);
  b.replace(f->pos, n, static_cast<const char*>(data), n);
  f->pos += n;
  return gFS->forceAnswer ? gFS->answer : uint32_t(n);
}
inline int32_t uDelete(const char* path) {
  gFS->enter("delete");
  return gFS->files.erase(path) == 1 ? 0 : 1;
}
inline void uUnused() {}

struct UserTable {
  void* entry[16] = {};
  const qmoFileUserFSCallbacks* get() const { return reinterpret_cast<const qmoFileUserFSCallbacks*>(entry); }
};

inline UserTable makeUserTable(bool writable) {
  UserTable t;
  t.entry[0] = reinterpret_cast<void*>(&uOpen);
  t.entry[1] = reinterpret_cast<void*>(&uRead);
  t.entry[2] = reinterpret_cast<void*>(&uUnused);
  t.entry[3] = reinterpret_cast<void*>(&uSeek);
  t.entry[4] = reinterpret_cast<void*>(&uTell);
  t.entry[5] = reinterpret_cast<void*>(&uClose);
  t.entry[6] = reinterpret_cast<void*>(&uListOpen);
  t.entry[7] = reinterpret_cast<void*>(&uListNext);
  t.entry[8] = reinterpret_cast<void*>(&uListClose);
  if (writable) {
    t.entry[9] = reinterpret_cast<void*>(&uWrite);
    t.entry[10] = reinterpret_cast<void*>(&uDelete);
  }
  return t;
}

}  // namespace quillon::test
