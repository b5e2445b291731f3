// The system sound log: vibrations and other sounds asked for.
#include "platform/vibration/vibration.h"

#include <cstdio>
#include <mutex>

#include "platform/log/log.h"

namespace quillon::platform {
namespace {

std::mutex gLock;
std::vector<uint32_t> gLog;  // guarded by gLock

}  // namespace

void AudioServicesPlaySystemSound(uint32_t soundId) noexcept {
  try {
    std::lock_guard<std::mutex> hold(gLock);
    gLog.push_back(soundId);
  } catch (...) {
  }
  if (soundId == kSystemSoundVibrate) return logWrite("system sound: vibrate");
  char line[40];
  std::snprintf(line, sizeof line, "system sound: %u", soundId);
  logWrite(line);
}

std::vector<uint32_t> systemSoundLog() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLog;
}

void systemSoundLogClear() noexcept {
  std::lock_guard<std::mutex> hold(gLock);
  gLog.clear();
}

}  // namespace quillon::platform
