// The file-backed keychain: the items as JSON, changed under an exclusive lock on a
// lock file beside it and replaced whole.
#include "platform/keychain/keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform {
namespace {

using json = nlohmann::json;

// Holds the lock file's exclusive lock for its lifetime.
class FileLock {
 public:
  // The lock sits on a file of its own because the item file is replaced: a lock on the old file
  // would not keep out a process that opens the new one. flock waits until the lock is free, and
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it the
  // lock.
  explicit FileLock(const std::string& path) : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      // Makes held() false and keeps the destructor from closing the descriptor twice.
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

// The items of the file; an absent file holds none. False when it cannot be read.
bool load(const std::string& path, std::vector<KeychainItem>& items) {
  items.clear();
  std::string text;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  if (!readWholeFile(path, text)) return false;
  const std::optional<json> doc = parseJSON(text);  // another process may have written it
  // A malformed document is a failure, not an empty list: editItems then stops before saving, and
  // the file stays as it was.
  if (!doc || !doc->is_object() || !doc->contains("items") || !doc->at("items").is_array()) return false;
  for (const json& entry : doc->at("items")) {
    if (!entry.is_object() || !entry.contains("attributes") || !entry["attributes"].is_object()) return false;
    KeychainItem item;
    for (const auto& [key, value] : entry["attributes"].items())
      if (value.is_string()) item.attributes[key] = value.get<std::string>();
    if (entry.contains("data") && entry["data"].is_string()) item.data = entry["data"].get<std::string>();
    items.push_back(std::move(item));
  }
  return true;
}

// False also for a text that is not UTF-8, which JSON cannot hold.
bool save(const std::string& path, const std::vector<KeychainItem>& items) {
  try {
    json doc = {{"items", json::array()}};
    for (const KeychainItem& item : items) doc["items"].push_back({{"attributes", item.attributes}, {"data", item.data}});
    // The text is complete before the write begins, so an exception from dump leaves the old file
    // untouched.
    return writeFileAtomically(path, doc.dump(1));
  } catch (const json::exception&) {
    return false;
  }
}

// An absent attribute reads as an empty one; the static string gives the returned reference
// something lasting to point to.
const std::string& attribute(const KeychainItem& item, const char* name) {
  static const std::string empty;
  const auto it = item.attributes.find(name);
  return it != item.attributes.end() ? it->second : empty;
}

// Each queried attribute must be present and equal; others on the item are ignored, so an empty
// query matches any item. Unlike attribute(), this tells absent from empty: a query for "" does
// not match an item without the key.
bool matches(const KeychainItem& item, const KeychainAttributes& query) {
  for (const auto& [key, value] : query) {
    const auto it = item.attributes.find(key);
    if (it == item.attributes.end() || it->second != value) return false;
  }
  return true;
}

// Account, service and access group together form the key that must be unique; the data and other
// attributes play no part.
bool sameIdentity(const KeychainItem& a, const KeychainItem& b) {
  for (const char* key : {kKeychainAccount, kKeychainService, kKeychainAccessGroup})
    if (attribute(a, key) != attribute(b, key)) return false;
  return true;
}

std::mutex gSharedMutex;
// Every keychain made shared stays: a store opened over an earlier one keeps using it.
std::vector<std::unique_ptr<Keychain>> gShared;

std::vector<std::string> defaultGroups() {
  std::vector<std::string> groups;
  if (const char* env = std::getenv("QUILLON_KEYCHAIN_GROUPS")) {
    std::string list = env;
    // "a,,b" gives "a" and "b": the second comma stands at start, so the empty piece is skipped.
    // The last piece ends at the list's size, and start then passes it, which ends the loop.
    for (size_t start = 0; start <= list.size();) {
      const size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) groups.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  }
  // Reached with no groups when the variable is unset, empty or holds only commas.
  if (groups.empty()) groups.assign(std::begin(kDefaultAccessGroups), std::end(kDefaultAccessGroups));
  return groups;
}

}  // namespace

// The order of the groups matters: add() puts an item without a group into the first one, so the
// list must not be empty then.
Keychain::Keychain(std::string path, std::vector<std::string> groups) : path_(std::move(path)), groups_(std::move(groups)) {}

Keychain& Keychain::shared() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // Only the first use without an earlier configureShared() makes the default store; afterwards
  // the newest entry is the shared one.
  if (gShared.empty()) {
    const std::string folder = Sandbox::current().homePath() + "/Library/Keychains";
    ::mkdir(folder.c_str(), 0755);
    gShared.push_back(std::make_unique<Keychain>(folder + "/items.json", defaultGroups()));
  }
  return *gShared.back();
}

void Keychain::configureShared(std::string path, std::vector<std::string> groups) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // Growing the vector moves the pointers, not the keychains, so references handed out by shared()
  // stay valid.
  gShared.push_back(std::make_unique<Keychain>(std::move(path), std::move(groups)));
}

bool Keychain::entitled(const std::string& group) const {
  return std::find(groups_.begin(), groups_.end(), group) != groups_.end();
}

// Gives the first match in file order; found may be null when only the status matters.
KeychainStatus Keychain::find(const KeychainAttributes& query, KeychainItem* found) {
  const auto group = query.find(kKeychainAccessGroup);
  if (group != query.end() && !entitled(group->second)) return kKeychainNotEntitled;
  std::lock_guard<std::mutex> guard(mutex_);
  FileLock lock(path_);
  std::vector<KeychainItem> items;
  if (!lock.held() || !load(path_, items)) return kKeychainFailed;
  for (const KeychainItem& item : items) {
    // Items of other groups are passed over in silence, so a query that names no group answers
    // "not found" for them, not "not entitled".
    if (!entitled(attribute(item, kKeychainAccessGroup)) || !matches(item, query)) continue;
    if (found != nullptr) *found = item;
    return kKeychainSuccess;
  }
  return kKeychainNotFound;
}

// Runs edit on the loaded items and saves them only if it reports success. Both locks are held
// from load to save, so no other process using the lock file can change the items in between and
// have its change lost.
template <class Edit>
KeychainStatus Keychain::editItems(Edit edit) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Comes before the file is touched, so a forced failure changes nothing on disk. Reads do not
  // look at this counter.
  if (failCount_ > 0) {
    --failCount_;
    return failStatus_;
  }
  FileLock lock(path_);
  std::vector<KeychainItem> items;
  if (!lock.held() || !load(path_, items)) return kKeychainFailed;
  const KeychainStatus status = edit(items);
  if (status != kKeychainSuccess) return status;
  return save(path_, items) ? kKeychainSuccess : kKeychainFailed;
}

KeychainStatus Keychain::add(const KeychainItem& given, KeychainItem* added) {
  KeychainItem item = given;
  std::string& group = item.attributes[kKeychainAccessGroup];
  // group refers into item, so the default lands in the stored copy. It must be filled in before
  // the entitlement and duplicate checks, which both read it.
  if (group.empty()) group = groups_.front();
  if (!entitled(group)) return kKeychainNotEntitled;
  const KeychainStatus status = editItems([&item](std::vector<KeychainItem>& items) {
    for (const KeychainItem& other : items)
      if (sameIdentity(other, item)) return kKeychainDuplicate;
    items.push_back(item);
    return kKeychainSuccess;
  });
  if (status == kKeychainSuccess && added != nullptr) *added = std::move(item);
  return status;
}

// Changes only the first match among the entitled groups. Null data keeps the stored data, and
// attributes not named in changes stay.
KeychainStatus Keychain::update(const KeychainAttributes& query, const KeychainAttributes& changes,
                                const std::string* data) {
  const auto group = query.find(kKeychainAccessGroup);
  if (group != query.end() && !entitled(group->second)) return kKeychainNotEntitled;
  const auto newGroup = changes.find(kKeychainAccessGroup);
  // The target group is checked as well, so an item cannot be moved into a group this keychain
  // does not hold.
  if (newGroup != changes.end() && !entitled(newGroup->second)) return kKeychainNotEntitled;
  return editItems([&](std::vector<KeychainItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (!entitled(attribute(items[i], kKeychainAccessGroup)) || !matches(items[i], query)) continue;
      // Works on a copy, so that the new identity can be compared with the others before the item
      // is replaced.
      KeychainItem changed = items[i];
      for (const auto& [key, value] : changes) changed.attributes[key] = value;
      if (data != nullptr) changed.data = *data;
      // The item itself is left out, since a change that keeps its identity would otherwise count
      // as a duplicate.
      for (size_t j = 0; j < items.size(); ++j)
        if (j != i && sameIdentity(items[j], changed)) return kKeychainDuplicate;
      items[i] = std::move(changed);
      return kKeychainSuccess;
    }
    return kKeychainNotFound;
  });
}

// With a count of 2, the next two calls that reach editItems return status and the third works
// again. Calls refused for their group do not use up the count, and 0 ends the failures.
void Keychain::failWrites(KeychainStatus status, int32_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  failStatus_ = status;
  failCount_ = count;
}

// Returns the items of all groups, entitled or not; a failure looks the same as an empty keychain.
std::vector<KeychainItem> Keychain::allItems() {
  std::lock_guard<std::mutex> guard(mutex_);
  FileLock lock(path_);
  std::vector<KeychainItem> items;
  // load may have added some items before it met a bad entry, so the partial list is dropped.
  if (!lock.held() || !load(path_, items)) items.clear();
  return items;
}

}  // namespace quillon::platform
