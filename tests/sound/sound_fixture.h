// The sound module started over the null output under virtual time; the test pulls
// the mixer itself, as the output would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/timer/timer.h"
#include "media/sound/sound.h"
#include "media/sound/sound_internal.h"
#include "media/sound/sound_output_internal.h"
#include "media/sound/sound_platform.h"
#include "platform/audio/audio.h"
#include "platform/runloop/runloop.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace quillon::test {

// Runs each test against a started sound module with no real audio device and no output thread of
// its own. SetUp brings the runtime up in order, with the settings in place before the sound
// starts, and TearDown undoes it. Between them a test queues calls and then pulls blocks itself,
// which is when queued commands take effect.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AudioSession::shared().reset();
    platform::audioOutputUseNull();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(0), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    config_ = new ConfigSettings();
    for (const auto& [key, value] : settings()) config_->set(key, value);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SOUND), QMO_SUCCESS);
    ASSERT_TRUE(qmoSoundIsStarted());
    qmoErrorGet(QMO_DEVICE_SOUND);
    g_qmoSoundGlobals.lastPullMs.store(uint32_t(qmoTimerGetMs_internal()));
  }
  // Runs even when an assertion in SetUp failed; config_ is then possibly still null, which delete
  // accepts.
  void TearDown() override {
    qmoDeviceTerminate(QMO_MODULE_SOUND);
    delete config_;
    qmoDeviceTermTLS();
    qmoDeviceTerminate(0xFFFFFFFFu);
    platform::RunLoop::main().discardPending();
    platform::AudioSession::shared().reset();
    qmoSoundSetShell_platform(nullptr);
  }
  // Called from SetUp, not a constructor, so a derived fixture's override is the one used.
  virtual std::vector<ConfigSettings::Setting> settings() { return {}; }

  // Loaded anew on each call, as a test may end and restart the module.
  CAudioMixer* mixer() { return g_qmoSoundGlobals.mixer.load(); }
  // Pulls frames (pairs in stereo) as the output does.
  std::vector<int16_t> pull(uint32_t frames, uint32_t width = 1) {
    // The width only sizes the buffer: pull(64, 2) makes 128 samples but still asks for 64 frames.
    std::vector<int16_t> out(size_t(frames) * width);
    qmoSoundGenerateAudio(mixer(), out.data(), frames);
    return out;
  }

  VirtualTime time_;
  ConfigSettings* config_ = nullptr;
};

}  // namespace quillon::test
