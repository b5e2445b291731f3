// The system sounds of the platform stand-in: nothing plays; each sound asked for is
// logged and kept in a list that tests read (any thread).
#pragma once

#include <cstdint>
#include <vector>

namespace quillon::platform {

inline constexpr uint32_t kSystemSoundVibrate = 4095;

void AudioServicesPlaySystemSound(uint32_t soundId) noexcept;
// The sounds played so far, oldest first; and the list emptied.
std::vector<uint32_t> systemSoundLog();
void systemSoundLogClear() noexcept;

}  // namespace quillon::platform
