// The two logo images the extension carries for the client's resource bundle.
#pragma once

#include <string>

// "ic_vk_logo_nb.png" (scale 1) and "ic_vk_logo_nb@2x.png" (scale 2): the PNG bytes.
std::string zelVKLogoPNG(int scale);
