// The shared properties' keychain half: KeychainItemWrapper over the stand-in's
// keychain, the probes of the maker's shared access groups, the application's own
// group, and the "Keychain access denied" alert with its help button.
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "extensions/kit/kit.h"
#include "extensions/sharedproperties/sharedproperties_platform.h"
#include "platform/alert/alert.h"
#include "platform/keychain/keychain.h"
#include "platform/runloop/runloop.h"
#include "platform/url/url.h"

namespace {

namespace pf = quillon::platform;
namespace sp = quillon::sharedprops;

constexpr int64_t kAccessAlertTag = pf::kKeychainNotEntitled;
constexpr const char* kStoreIdentifier = "QXSDK";
constexpr const char* kProbeIdentifier = "touchShared";

// One generic-password item, held as its attributes and its value text. The value
// lives only in the item's data: its attributes, which the keychain keeps
// unprotected, carry the identifier as service, never the value.
class KeychainItemWrapper {
 public:
  KeychainItemWrapper(pf::Keychain& keychain, std::string identifier, std::optional<std::string> accessGroup)
      : keychain_(keychain), identifier_(std::move(identifier)) {
    genericPasswordQuery_[pf::kKeychainGeneric] = identifier_;
    if (accessGroup) genericPasswordQuery_[pf::kKeychainAccessGroup] = *accessGroup;
    if (!reload()) resetKeychainItem();
  }

  // Reads the item again; a missing item becomes a fresh one. False when the keychain
  // answers with a failure (the copy is then left as it was).
  bool reload() {
    pf::KeychainItem found;
    const pf::KeychainStatus status = keychain_.find(genericPasswordQuery_, &found);
    if (status == pf::kKeychainNotFound) {
      resetKeychainItem();
      return true;
    }
    if (status != pf::kKeychainSuccess) return false;
    keychainItemData_ = std::move(found);
    return true;
  }

  const std::string& value() const noexcept { return keychainItemData_.data; }
  bool accessGrant() const noexcept { return accessGrant_; }

  // Writes a changed value through; false when the keychain refused it, the copy then
  // keeping the old value.
  bool setValue(const std::string& value) {
    if (value == keychainItemData_.data) return true;
    const pf::KeychainItem before = keychainItemData_;
    keychainItemData_.data = value;
    keychainItemData_.attributes[pf::kKeychainService] = identifier_;
    if (writeToKeychain()) return true;
    keychainItemData_ = before;
    return false;
  }

 private:
  void resetKeychainItem() {
    keychainItemData_ = pf::KeychainItem{};
    for (const char* key : {pf::kKeychainAccount, pf::kKeychainLabel, pf::kKeychainDescription})
      keychainItemData_.attributes[key] = "";
    keychainItemData_.attributes[pf::kKeychainService] = identifier_;
    keychainItemData_.attributes[pf::kKeychainGeneric] = identifier_;
    const auto group = genericPasswordQuery_.find(pf::kKeychainAccessGroup);
    if (group != genericPasswordQuery_.end()) keychainItemData_.attributes[pf::kKeychainAccessGroup] = group->second;
  }

  bool writeToKeychain() {
    pf::KeychainItem existing;
    pf::KeychainStatus status = keychain_.find(genericPasswordQuery_, &existing);
    const bool update = status == pf::kKeychainSuccess;
    if (update) {
      pf::KeychainAttributes identity = genericPasswordQuery_;
      identity[pf::kKeychainAccessGroup] = existing.attributes[pf::kKeychainAccessGroup];
      status = keychain_.update(identity, keychainItemData_.attributes, &keychainItemData_.data);
    } else {
      status = keychain_.add(keychainItemData_);
    }
    if (status == pf::kKeychainSuccess) return true;
    quillon::extkit::log(update ? "SecItemAdd error = %d\nCouldn't update the Keychain Item."
                                : "SecItemAdd error = %d\nCouldn't add the Keychain Item.",
                         int(status));
    if (status == pf::kKeychainNotEntitled) accessGrant_ = false;
    return false;
  }

  pf::Keychain& keychain_;
  std::string identifier_;
  pf::KeychainAttributes genericPasswordQuery_;
  pf::KeychainItem keychainItemData_;
  bool accessGrant_ = true;
};

// Whether the probe item of the group can be written.
bool probe(pf::Keychain& keychain, const std::string& group) {
  KeychainItemWrapper item(keychain, kProbeIdentifier, group);
  item.setValue(kProbeIdentifier);
  return item.accessGrant();
}

// The application's own access group, from the item every application can keep in
// its default group; none when the keychain answers otherwise.
std::optional<std::string> loadAccessGroup(pf::Keychain& keychain) {
  const pf::KeychainAttributes query{{pf::kKeychainAccount, "bundleSeedID"}, {pf::kKeychainService, ""}};
  pf::KeychainItem item;
  pf::KeychainStatus status = keychain.find(query, &item);
  if (status == pf::kKeychainNotFound) status = keychain.add(pf::KeychainItem{query, ""}, &item);
  if (status != pf::kKeychainSuccess) return std::nullopt;
  return item.attributes[pf::kKeychainAccessGroup];
}

std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Percent-escapes what a URL cannot hold as it stands, then gives the page fragment
// its '#' back.
std::string helpURL(const std::string& address) {
  static constexpr std::string_view kKept = "-._~:/?[]@!$&'()*+,;=";
  std::string out;
  for (unsigned char c : trimmed(address)) {
    if (std::isalnum(c) || kKept.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  for (size_t at; (at = out.find("%23")) != std::string::npos;) {
    out[at] = '#';
    out.erase(at + 1, 2);
  }
  return out;
}

// The access alert and its delegate; it lives until a button is pressed.
class AccessAlert : public pf::UIAlertViewDelegate {
 public:
  static void post() {
    pf::RunLoop::main().post([] {
      auto* self = new AccessAlert;
      self->view_ = std::make_shared<pf::UIAlertView>(
          "Keychain access denied", "Set access group\n" + sp::sharedGroup(1) + "\nin entitlements", self, "OK");
      self->view_->addButtonWithTitle("Open help");
      self->view_->show();
    });
  }
  void alertViewClickedButtonAtIndex(pf::UIAlertView* alertView, int64_t index) override {
    if (alertView != view_.get() || tag_ != kAccessAlertTag) return;
    if (index == 1) pf::openURL(helpURL(sp::kHelpPage));
  }
  // The alert's last word to its delegate.
  void alertViewDidDismissWithButtonIndex(pf::UIAlertView* alertView, int64_t) override {
    if (alertView == view_.get()) delete this;
  }

 private:
  std::shared_ptr<pf::UIAlertView> view_;
  int64_t tag_ = kAccessAlertTag;
};

bool makersTeam(const std::string& group) {
  const std::string team = group.substr(0, group.find('.'));
  return team == sp::kMakerTeam1 || team == sp::kMakerTeam2;
}

}  // namespace

struct zelSharedPropertiesItem {
  KeychainItemWrapper wrapper;
};

zelSharedPropertiesItem* zelSharedPropertiesOpen_platform(pf::Keychain& keychain) noexcept {
  try {
    std::string chosen = sp::sharedGroup(1);
    if (!probe(keychain, chosen)) chosen = sp::sharedGroup(2);
    if (!probe(keychain, chosen)) {
      const std::optional<std::string> own = loadAccessGroup(keychain);
      if (own && makersTeam(*own)) AccessAlert::post();
      return nullptr;
    }
    return new zelSharedPropertiesItem{KeychainItemWrapper(keychain, kStoreIdentifier, chosen)};
  } catch (...) {
    return nullptr;
  }
}

void zelSharedPropertiesClose_platform(zelSharedPropertiesItem* item) noexcept { delete item; }

bool zelSharedPropertiesLoad_platform(zelSharedPropertiesItem* item, std::string* text) noexcept {
  try {
    if (item == nullptr || !item->wrapper.reload()) return false;
    *text = item->wrapper.value();
    return true;
  } catch (...) {
    return false;
  }
}

bool zelSharedPropertiesSave_platform(zelSharedPropertiesItem* item, const std::string& text) noexcept {
  try {
    return item != nullptr && item->wrapper.setValue(text);
  } catch (...) {
    return false;
  }
}

pf::Keychain& zelSharedPropertiesKeychain_platform() noexcept { return pf::Keychain::shared(); }
