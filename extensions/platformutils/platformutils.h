// The extension "zelPlatformUtils": whether an installed application can open a URL.
#pragma once

#include <cstdint>

extern "C" {
void zelPlatformUtilsRegisterExt() noexcept;
}
