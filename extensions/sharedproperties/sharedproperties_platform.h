// The shared properties' keychain half: the store item of the chosen shared access
// group (KeychainItemWrapper), the probes that choose it and the access alert.
#pragma once

#include <string>

#include "extensions/sharedproperties/sharedproperties.h"

// Probes the maker's shared groups in this keychain and opens the store item of the
// first writable one; with none writable, posts the access alert to the UI thread when
// the application is the maker's, and answers null.
zelSharedPropertiesItem* zelSharedPropertiesOpen_platform(quillon::platform::Keychain& keychain) noexcept;
void zelSharedPropertiesClose_platform(zelSharedPropertiesItem* item) noexcept;
// Reads the item again: its text as the keychain holds it now (empty while there is
// none). False when it cannot be read.
bool zelSharedPropertiesLoad_platform(zelSharedPropertiesItem* item, std::string* text) noexcept;
// Writes the text when it differs; false (logged) when the keychain refuses it, and
// the item then keeps its old text.
bool zelSharedPropertiesSave_platform(zelSharedPropertiesItem* item, const std::string& text) noexcept;
// This application's keychain.
quillon::platform::Keychain& zelSharedPropertiesKeychain_platform() noexcept;
