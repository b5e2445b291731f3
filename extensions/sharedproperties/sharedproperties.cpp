// The extension "zelSharedProperties": its table, its argument checks and the merge of
// a slot's pairs over the store's current text.
#include "extensions/sharedproperties/sharedproperties.h"

#include <cstring>
#include <new>

#include "base/types/types.h"
#include "extensions/kit/kit.h"
#include "extensions/sharedproperties/sharedproperties_platform.h"
#include "platform/kit/kit.h"
#include "quillon/sharedproperties_numbers.h"

namespace quillon::sharedprops {

SharedPropertiesImpl::SharedPropertiesImpl(platform::Keychain& keychain) noexcept
    : wrapper_(zelSharedPropertiesOpen_platform(keychain)) {}

SharedPropertiesImpl::~SharedPropertiesImpl() { zelSharedPropertiesClose_platform(wrapper_); }

std::optional<std::string> SharedPropertiesImpl::readPropertiesFromSlot(int32_t slot) noexcept {
  try {
    std::string text;
    if (wrapper_ == nullptr || !zelSharedPropertiesLoad_platform(wrapper_, &text)) return std::nullopt;
    const Slots slots = parseSlots(text);
    const auto it = slots.find(std::to_string(slot));
    if (it == slots.end()) return std::nullopt;
    return it->second;
  } catch (...) {
    return std::nullopt;
  }
}

int32_t SharedPropertiesImpl::writePropertiesToSlot(const std::string& text, int32_t slot) noexcept {
  // The store's own separators inside a key or value would cut another slot out of
  // the text or make one up.
  if (wrapper_ == nullptr || text.find("%slot_end%") != std::string::npos || text.find("%=%") != std::string::npos ||
      !platform::isValidUTF8(text))
    return 1;
  try {
    // Read again: another application may have written since.
    std::string current;
    if (!zelSharedPropertiesLoad_platform(wrapper_, &current)) return 1;
    Slots slots = parseSlots(current);
    const std::string key = std::to_string(slot);
    Pairs pairs = propStringToDictionary(slots[key]);
    for (auto& [name, value] : propStringToDictionary(text)) pairs[name] = std::move(value);
    slots[key] = propDictionaryToString(pairs);
    // A value that ends (or a key that begins) with part of a separator forms one with
    // the separator beside it: the store would read back with a slot cut off or renamed.
    const std::string compiled = compileSlots(slots);
    if (parseSlots(compiled) != slots) return 1;
    return zelSharedPropertiesSave_platform(wrapper_, compiled) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace quillon::sharedprops

namespace {

namespace sp = quillon::sharedprops;

constinit const quillon::extkit::Name kName(ZEL_SHARED_PROPERTIES_EXT_NAME, ZEL_SHARED_PROPERTIES_EXT_HASH);

sp::SharedPropertiesImpl* sharedPropertiesImpl = nullptr;  // between init and terminate

qmoResult zelSharedPropertiesInit() noexcept {
  if (sharedPropertiesImpl == nullptr)
    sharedPropertiesImpl = new (std::nothrow) sp::SharedPropertiesImpl(zelSharedPropertiesKeychain_platform());
  return QMO_SUCCESS;
}

void zelSharedPropertiesTerminate() noexcept {
  delete sharedPropertiesImpl;
  sharedPropertiesImpl = nullptr;
}

qmoResult zelSharedPropertiesRead(char* buffer, int32_t size, int32_t slot) noexcept {
  if (buffer == nullptr || size < 0) return QMO_FAILURE;
  if (size == 0) return QMO_SUCCESS;  // nothing to fill
  std::memset(buffer, 0, size_t(size));
  if (sharedPropertiesImpl == nullptr) return QMO_SUCCESS;
  const std::optional<std::string> text = sharedPropertiesImpl->readPropertiesFromSlot(slot);
  if (text) std::memcpy(buffer, text->data(), std::min(text->size(), size_t(size)));
  return QMO_SUCCESS;
}

int32_t zelSharedPropertiesWrite(int32_t slot, const char* text) noexcept {
  if (text == nullptr || sharedPropertiesImpl == nullptr) return 1;
  try {
    return sharedPropertiesImpl->writePropertiesToSlot(text, slot);
  } catch (...) {
    return 1;
  }
}

int32_t zelSharedPropertiesGetBufSize(int32_t slot) noexcept {
  if (sharedPropertiesImpl == nullptr) return 0;
  const std::optional<std::string> text = sharedPropertiesImpl->readPropertiesFromSlot(slot);
  return text ? int32_t(text->size() + 1) : 0;
}

void* const kTable[ZEL_SHARED_PROPERTIES_SLOTS] = {
    quillon::extkit::entry(&zelSharedPropertiesRead),
    quillon::extkit::entry(&zelSharedPropertiesWrite),
    quillon::extkit::entry(&zelSharedPropertiesGetBufSize),
};

}  // namespace

void zelSharedPropertiesRegisterExt() noexcept {
  quillon::extkit::registerTable(kName, kTable, ZEL_SHARED_PROPERTIES_SLOTS, &zelSharedPropertiesInit,
                                 &zelSharedPropertiesTerminate);
}
