// The audio module started over the null output under virtual time. The test thread is
// the UI thread: the tests move the clock and run the UI loop themselves, so the
// output plays exactly as far as they let it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/thread/thread.h"
#include "core/memory/memory.h"
#include "media/audio/audio.h"
#include "platform/audio/audio.h"
#include "platform/runloop/runloop.h"
#include "tests/support/runtime_fixture.h"
#include "tests/support/test_support.h"

namespace quillon::test {

// A 16-bit PCM WAV file's bytes.
inline std::vector<uint8_t> makeWav(const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels = 1) {
  auto put = [](std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
  };
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  const uint32_t data = uint32_t(samples.size() * 2);
  put(w, 36 + data, 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  put(w, 16, 4);
  put(w, 1, 2);
  put(w, channels, 2);
  put(w, rate, 4);
  put(w, rate * channels * 2, 4);
  put(w, channels * 2u, 2);
  put(w, 16, 2);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  put(w, data, 4);
  for (int16_t s : samples) put(w, uint16_t(s), 2);
  return w;
}

// A ramp that names every sample by its place.
inline std::vector<int16_t> ramp(size_t frames, int step = 7) {
  std::vector<int16_t> v(frames);
  for (size_t i = 0; i < frames; ++i) v[i] = int16_t(int(i * step % 20000) - 10000);
  return v;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AudioSession::shared().reset();
    platform::audioOutputUseNull();
    platform::RunLoop::main().bindToCurrentThread();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    // The test thread is the program's main thread: the stop events queue for it.
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FIBRE | QMO_MODULE_THREADCORE | QMO_MODULE_EXT | QMO_MODULE_CALLBACKS |
                            QMO_MODULE_ERROR | QMO_MODULE_CONFIG | QMO_MODULE_DEBUG | QMO_MODULE_FILE),
              QMO_SUCCESS);
    if (qmoExtLookup(qmoThreadExtHash()) == nullptr) qmoExtRegisterDescribed(qmoThreadExtDescribe());
    qmoErrorEnable();
    config_ = new ConfigSettings();
    for (const auto& [key, value] : settings()) config_->set(key, value);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_AUDIO), QMO_SUCCESS);
    g_qmoDeviceGlobals.appRunning.store(1);  // queued events need a running program
    stops_.clear();
    ASSERT_EQ(qmoAudioRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop, this), QMO_SUCCESS);
    platform::audioOutputSetTap(&onPlayed, this);
  }
  void TearDown() override {
    platform::audioOutputSetTap(nullptr, nullptr);
    qmoAudioUnRegister(QMO_AUDIO_CALLBACK_STOPPED, &onStop);
    qmoDeviceTerminate(QMO_MODULE_AUDIO);
    g_qmoDeviceGlobals.appRunning.store(0);
    delete config_;
    qmoThreadMainAppThreadDone();
    qmoDeviceTerminate(0xFFFFFFFFu);
    platform::RunLoop::main().discardPending();
    platform::AudioSession::shared().reset();
    platform::audioFailNextStarts(0);
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  virtual std::vector<ConfigSettings::Setting> settings() { return {}; }

  // Moves the clock on by `ms` in steps of 10 ms, running the UI loop and delivering
  // the queued events after each.
  void play(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) {
      time_.advance(10);
      while (platform::RunLoop::main().runOnce(0) > 0) {
      }
      qmoCallbacksDispatch();
    }
  }
  // Plays until one more stop event has arrived (at most `ms`). A play first stops its
  // channel, and that stop event comes at once, inside the play: this waits for the next.
  void playToStop(uint64_t ms) {
    const size_t before = stops_.size();
    for (uint64_t t = 0; t < ms && stops_.size() == before; t += 10) play(10);
  }

  // Writes a file and gives its runtime path.
  std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string host = testing::TempDir() + "quillon_audio_" + name;
    FILE* f = std::fopen(host.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files_.push_back(host);
    return "raw://" + host;
  }

  static int32_t onStop(void* systemData, void* user) {
    static_cast<AudioTest*>(user)->stops_.push_back(systemData != nullptr ? *static_cast<int32_t*>(systemData) : -1);
    return 0;
  }
  static void onPlayed(const int16_t* samples, size_t frames, uint32_t channels, float gain, void* user) {
    auto* self = static_cast<AudioTest*>(user);
    self->played_.insert(self->played_.end(), samples, samples + frames * channels);
    self->gain_ = gain;
  }

  VirtualTime time_;
  ConfigSettings* config_ = nullptr;
  std::vector<int32_t> stops_;
  std::vector<int16_t> played_;
  float gain_ = -1;
  std::vector<std::string> files_;
};

}  // namespace quillon::test
