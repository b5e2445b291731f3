// The keychain of the platform stand-in: generic-password items kept in one JSON file,
// each in an access group. An application is entitled to a list of groups, the first
// its default; what it finds, adds and updates outside them answers "not entitled".
// Items are unique by account, service and access group. Every operation reads the
// file afresh and a change replaces it whole under a file lock, so two Keychain
// objects over one file act as two applications of one maker. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::platform {

enum KeychainStatus : int32_t {
  kKeychainSuccess = 0,
  kKeychainNotEntitled = -25243,  // no access for the item's group
  kKeychainFailed = -25293,       // the store file could not be read or written
  kKeychainDuplicate = -25299,
  kKeychainNotFound = -25300,
};

// Attribute names of an item; the value data is kept apart from them.
inline constexpr const char* kKeychainGeneric = "gena";
inline constexpr const char* kKeychainAccount = "acct";
inline constexpr const char* kKeychainService = "svce";
inline constexpr const char* kKeychainLabel = "labl";
inline constexpr const char* kKeychainDescription = "desc";
inline constexpr const char* kKeychainAccessGroup = "agrp";

using KeychainAttributes = std::map<std::string, std::string>;

struct KeychainItem {
  KeychainAttributes attributes;
  std::string data;
};

// The entitled access groups of a default run: the application stands for one of its
// maker's, set up as the maker deploys them: its own group first, then the groups the
// maker's applications share. A run that sets $QUILLON_KEYCHAIN_GROUPS, or a test,
// takes entitlements away.
inline constexpr const char* kDefaultAccessGroups[] = {"QX7Z3K9P2A.com.quillon.game",
                                                       "QX7Z3K9P2A.com.quillon.shared",
                                                       "QX4M8N1R6B.com.quillon.shared"};

class Keychain {
 public:
  // groups: the application's entitled access groups, its default group first.
  Keychain(std::string path, std::vector<std::string> groups);

  // This application's keychain: the one a test configured, else
  // <home>/Library/Keychains/items.json with the groups of $QUILLON_KEYCHAIN_GROUPS
  // (comma-separated), else those of kDefaultAccessGroups. A keychain once handed out
  // stays valid when another is configured.
  static Keychain& shared();
  static void configureShared(std::string path, std::vector<std::string> groups);

  // The first item whose attributes hold every pair of the query; without an access
  // group in the query, in any entitled group. A group not entitled: kKeychainNotEntitled.
  KeychainStatus find(const KeychainAttributes& query, KeychainItem* found);
  // Adds an item (in the default group when it names none).
  KeychainStatus add(const KeychainItem& item, KeychainItem* added = nullptr);
  // Changes the first item the query finds: the given attributes, and the data when given.
  KeychainStatus update(const KeychainAttributes& query, const KeychainAttributes& changes, const std::string* data);

  const std::vector<std::string>& groups() const noexcept { return groups_; }
  const std::string& path() const noexcept { return path_; }

  // Tests: the next `count` adds and updates answer `status` and change nothing.
  void failWrites(KeychainStatus status, int32_t count);
  // Tests: every item of the file, whatever its group.
  std::vector<KeychainItem> allItems();

 private:
  bool entitled(const std::string& group) const;
  // An add's or update's common part: the injected failure, the file lock, the items
  // read; `edit` changes them and they are saved when it answers kKeychainSuccess.
  template <class Edit>
  KeychainStatus editItems(Edit edit);
  std::string path_;
  std::vector<std::string> groups_;
  std::mutex mutex_;
  KeychainStatus failStatus_ = kKeychainSuccess;
  int32_t failCount_ = 0;
};

}  // namespace quillon::platform
