// The process's shared URL cache.
#include <utility>

#include "platform/webengine/webengine.h"

namespace quillon::platform {
namespace {

// Records the URLs of stored responses and holds the one cache the process shares. gSharedMutex
// guards which cache is the shared one, while a cache's own mutex_ guards its list.
std::mutex gSharedMutex;
std::shared_ptr<URLCache>& shared() {
  static std::shared_ptr<URLCache> cache = std::make_shared<URLCache>(512 * 1024, 0, "");
  return cache;
}

}  // namespace

URLCache::URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath)
    : memory_(memoryCapacity), disk_(diskCapacity), path_(std::move(diskPath)) {}

void URLCache::storeResponse(const std::string& url) {
  // Capacities act only as a switch: with both at zero nothing is recorded.
  if (memory_ == 0 && disk_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeats are kept, so storing one URL twice counts as two.
  responses_.push_back(url);
}

size_t URLCache::cachedResponseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return responses_.size();
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard<std::mutex> lock(mutex_);
  responses_.clear();
}

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // Returns an owning copy, so a caller's cache outlives its replacement.
  return shared();
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
  if (!cache) return;
  std::lock_guard<std::mutex> lock(gSharedMutex);
  shared() = std::move(cache);
}

}  // namespace quillon::platform
