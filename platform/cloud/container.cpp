// The ubiquity container over a real folder, its injected failures, and the other
// versions of its files.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/cloud/cloud.h"
#include "platform/cloud/cloud_internal.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform::cloud {

// Keeps the container's folder, availability, injected failures and list of file versions behind
// one mutex, while each version guards its resolved flag with its own. Versions are shared
// pointers, so a caller that resolves one it was given changes the stored one too. Resolving only
// hides a version from the unresolved list; it stays stored until it is removed or the container
// is reset.
bool FileVersion::isResolved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resolved_;
}

void FileVersion::setResolved(bool resolved) {
  std::lock_guard<std::mutex> lock(mutex_);
  resolved_ = resolved;
}

Container& Container::shared() noexcept {
  static Container container;
  return container;
}

std::string Container::URLForUbiquityContainerIdentifier(const char* /*identifier*/) {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!available_) return {};
    // The path is copied under the lock and the folders are made after it is released, so slow
    // disk work does not block other callers.
    root = root_.empty() ? Sandbox::current().homePath() + "/iCloud" : root_;
  }
  std::error_code error;
  std::filesystem::create_directories(root + "/Documents", error);
  if (error) {
    logWrite(("platform: the ubiquity container " + logEscaped(root) + " cannot be made").c_str());
    return {};
  }
  return root;
}

void Container::setRoot(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  root_ = std::move(path);
}

void Container::setAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  available_ = available;
}

void Container::failNextOpens(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failOpens_ = count;
}

void Container::failNextSaves(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failSaves_ = count;
}

void Container::failNextCloses(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCloses_ = count;
}

bool Container::takeFailure(Operation operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Picks the counter by reference so that the decrement below uses up one failure. After
  // failNextSaves(2), two saves fail and the third goes through.
  int32_t& left = operation == Operation::open ? failOpens_ : operation == Operation::save ? failSaves_ : failCloses_;
  if (left <= 0) return false;
  --left;
  return true;
}

void Container::addConflictVersion(const std::string& path, std::string contents) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    versions_.emplace_back(path, std::make_shared<FileVersion>(std::move(contents)));
  }
  // Posted after the lock is released, to run on the main loop, where the open documents are
  // tracked. If posting fails, the version is still recorded and only the notice is lost.
  if (!RunLoop::main().post([path] { documentsOfFileChangedState(path); }))
    logWrite("platform: a document state change was lost: out of memory");
}

void Container::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  root_.clear();
  available_ = true;
  failOpens_ = failSaves_ = failCloses_ = 0;
  versions_.clear();
}

bool Container::removeOtherVersionsOfItemAtURL(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Paths are matched as exact strings, so two spellings of one file count as different files.
  // Versions already handed out stay alive with their holders.
  std::erase_if(versions_, [&](const auto& v) { return v.first == path; });
  return true;
}

std::vector<std::shared_ptr<FileVersion>> Container::otherVersionsOfItemAtURL(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<FileVersion>> found;
  for (const auto& [file, version] : versions_)
    if (file == path) found.push_back(version);
  return found;
}

std::vector<std::shared_ptr<FileVersion>> Container::unresolvedConflictVersionsOfItemAtURL(const std::string& path) {
  // This call takes and releases the container's mutex, which is not recursive, so it must not be
  // held here. The filter then works on a private copy of the list.
  std::vector<std::shared_ptr<FileVersion>> found = otherVersionsOfItemAtURL(path);
  std::erase_if(found, [](const std::shared_ptr<FileVersion>& v) { return v->isResolved(); });
  return found;
}

}  // namespace quillon::platform::cloud
