// The extension "zelSharedProperties": small sets of key=value properties in numbered
// slots that every application of one maker reads and writes, kept in one keychain
// item of an access group the maker's applications share. The slot text is the store's
// format: entries "<slot>%=%<pairs>" joined by "%slot_end%", pairs "key=value" joined
// by ";". Entries run on the calling thread; no callbacks, no error codes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

inline constexpr int32_t ZEL_SHARED_PROPERTIES_SLOTS = 3;

extern "C" void zelSharedPropertiesRegisterExt() noexcept;

namespace quillon::platform {
class Keychain;
}
struct zelSharedPropertiesItem;

namespace quillon::sharedprops {

// The maker's deployment values: its two signing teams, the suffix of its shared
// access groups ("<team>.<suffix>") and its help page about keychain access.
inline constexpr const char* kMakerTeam1 = "QX7Z3K9P2A";
inline constexpr const char* kMakerTeam2 = "QX4M8N1R6B";
inline constexpr const char* kSharedGroupSuffix = "com.quillon.shared";
inline constexpr const char* kHelpPage = "https://quillon.dev/help/keychain-sharing#access-groups";
std::string sharedGroup(int32_t which);  // 1 or 2

using Slots = std::map<std::string, std::string>;  // slot number text -> pairs text
using Pairs = std::map<std::string, std::string>;
Slots parseSlots(const std::string& text);
std::string compileSlots(const Slots& slots);
Pairs propStringToDictionary(const std::string& text);
std::string propDictionaryToString(const Pairs& pairs);

// One application's store over its keychain. Opening probes the shared groups and
// may post the access alert; with no writable shared group the store is unusable.
class SharedPropertiesImpl {
 public:
  explicit SharedPropertiesImpl(platform::Keychain& keychain) noexcept;
  ~SharedPropertiesImpl();
  SharedPropertiesImpl(const SharedPropertiesImpl&) = delete;
  SharedPropertiesImpl& operator=(const SharedPropertiesImpl&) = delete;

  bool usable() const noexcept { return wrapper_ != nullptr; }
  // The slot's pairs text as the store holds it now; none for an absent slot.
  std::optional<std::string> readPropertiesFromSlot(int32_t slot) noexcept;
  // Merges the pairs of `text` into the slot over the store's current text: 0 when
  // written, 1 when the store is unusable, the text is refused or the write fails
  // (the store then keeps its old text).
  int32_t writePropertiesToSlot(const std::string& text, int32_t slot) noexcept;

 private:
  zelSharedPropertiesItem* wrapper_;
};

}  // namespace quillon::sharedprops
