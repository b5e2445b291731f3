// One channel's block: generators, the unity-step copy, interpolated resampling with
// the carried sample, the end of the sample with repeats and new data, and fading.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory/memory.h"
#include "core/stackswitch/stackswitch.h"
#include "media/sound/sound_internal.h"

// Produces one channel's share of a block. GenerateAudio settles stops and pauses, then
// GenerateAudioInternal draws on a generator callback, a plain copy at equal rates, or the
// interpolating qmoSoundGenerateAudioFast. All three hand an end of data to HandleEndOfSample,
// which repeats, takes new data or stops the channel, and the rest of the block is filled
// accordingly. Stop, Pause and Resume set flags and start a fade, which advances as blocks are
// mixed.
std::atomic<int32_t> CChannelPCM::g_fadingValue{CChannelPCM::kDefaultFadingValue};

namespace {

// The fade level changes every 20 frames.
constexpr uint32_t kFadeFrames = 20;

// The sum is formed in 64 bits, so clamping sees its true value: 30000 + 10000 is stored as 32767.
void put(int16_t* at, int64_t value, bool mix) noexcept {
  *at = quillon::sound::saturate(mix ? int64_t(*at) + value : value);
}

// A large step can leave position beyond end; that counts as none left, not as a huge unsigned
// number.
uint32_t samplesLeft(const qmoSoundPlayState& s) noexcept {
  return s.position < s.end ? uint32_t(s.end - s.position) : 0;
}

}  // namespace

int16_t quillon::sound::saturate(int64_t v) noexcept {
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// 22050 Hz on a 44100 Hz output gives 2048, half an input sample per frame; equal rates give 4096.
// An output rate of 0 is treated as equal rates.
uint32_t qmoSoundStepFor(uint32_t rate, uint32_t outputRate) noexcept {
  if (outputRate == 0) return 4096;
  const uint64_t step = (uint64_t(rate) << 12) / outputRate;
  return step > UINT32_MAX ? UINT32_MAX : uint32_t(step);
}

uint32_t qmoSoundGenerateAudioFast(int16_t* out, uint32_t frames, bool mix, bool* ended,
                                   qmoSoundPlayState& s) noexcept {
  *ended = false;
  uint32_t produced = 0;
  if (s.position == nullptr || s.end == nullptr) {
    *ended = true;
    return 0;
  }
  const int16_t* last = s.end - 1;
  const int64_t v = int16_t(s.volume);
  const uint64_t k = s.step;
  uint64_t f = s.fraction;
  auto emit = [&](int64_t x) noexcept {
    // Silent frames still count, so a muted channel keeps moving through its data.
    if (v == 0) {
      if (!mix) out[produced] = 0;
    } else {
      put(&out[produced], (x * v) >> 8, mix);
    }
    ++produced;
  };
  while (produced < frames) {
    // Bridges the join between two passes: the carried sample stands just before position[0], and
    // the frames between them are interpolated.
    if (s.carry) {
      const int64_t c = s.carried;
      while (f < 4096 && produced < frames) {
        emit(c + (((int64_t(s.position[0]) - c) * int64_t(f)) >> 12));
        f += k;
      }
      if (f < 4096) break;
      s.carried = 0;
      s.carry = 0;
      // The carried sample took one place, hence the minus one: f = 9000 is two whole samples and
      // 808, so position moves by 1 and 808 remains.
      s.position += (f >> 12) - 1;
      f &= 4095;
      continue;
    }
    if (s.position == last) {
      // Unless this is the final pass, the last sample is carried over, and the caller sets a new
      // position before calling again.
      if (s.repeatsLeft != 1) {
        s.carried = *last;
        s.carry = 1;
        *ended = true;
        break;
      }
      const int64_t l = *last;
      // On the final pass the last sample glides to zero instead of breaking off: at f = 2048 a
      // value of 1000 gives 500.
      while (f < 4096 && produced < frames) {
        emit(l - ((int64_t(f) * l) >> 12));
        f += k;
      }
      if (f < 4096) break;
      s.position = s.end + (f >> 12) - 1;
      f &= 4095;
      continue;
    }
    if (s.position > last) {
      *ended = true;
      break;
    }
    const int64_t p0 = s.position[0];
    emit(p0 + (((int64_t(s.position[1]) - p0) * int64_t(f)) >> 12));
    f += k;
    // Whole samples move the position and the rest stays as fraction: f = 6144 moves by 1 and
    // leaves 2048.
    s.position += f >> 12;
    f &= 4095;
  }
  s.fraction = uint32_t(f);
  return produced;
}

CChannelPCM* CChannelPCM::New(uint32_t index) noexcept {
  void* memory = qmoMallocOS(sizeof(CChannelPCM), 0);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, sizeof(CChannelPCM));
  auto* c = new (memory) CChannelPCM();
  c->endUser = c->genUser = c->genStereoUser = c;
  c->requestedVolume.store(256);
  c->channelVolume = 256;
  c->play.volume = 256;
  c->play.step = 1;
  c->rate.store(11000);
  c->index = index;
  return c;
}

// Turns the time into fade levels, one for each 20 ms and at most 125. 100 gives 5; less than 20
// gives 0, which means no fade.
void CChannelPCM::SetFadingValue(int32_t milliseconds) noexcept {
  if (milliseconds < 0) milliseconds = 0;
  g_fadingValue.store(milliseconds <= 2500 ? milliseconds / 20 : 125);
}

// Drops a pending stop, pause or fade, and the carried sample, which would otherwise blend the old
// sound into the new. A repeat count of 0 means endless.
void CChannelPCM::Start(const int16_t* start, const int16_t* end, int32_t repeats, const int16_t* loop,
                        uint32_t outputRate) noexcept {
  paused.store(0, std::memory_order_relaxed);
  fadeCounter = 0;
  stopRequested = 0;
  play.step = qmoSoundStepFor(rate.load(std::memory_order_relaxed), outputRate);
  play.volume = channelVolume;
  play.position = start;
  playing.store(true, std::memory_order_relaxed);
  play.end = end;
  play.repeatsLeft = repeats;
  loopStart = loop;
  play.fraction = 0;
  play.carried = 0;
  play.carry = 0;
  endless = repeats == 0 ? 1 : 0;
}

void CChannelPCM::StartFade(bool in) noexcept {
  if (idle()) return;
  fadeIn = in ? 1 : 0;
  fadeCounter = uint16_t(g_fadingValue.load());
  fadeSamples = 0;
}

// The channel ends later, in GenerateAudio, once the fade has run down; until then Resume can
// cancel the stop.
void CChannelPCM::Stop() noexcept {
  stopRequested = 1;
  StartFade(false);
}

void CChannelPCM::Pause() noexcept {
  paused.store(1, std::memory_order_relaxed);
  StartFade(false);
}

void CChannelPCM::Resume() noexcept {
  stopRequested = 0;
  paused.store(0, std::memory_order_relaxed);
  StartFade(true);
}

// Position and fraction are kept, so a playing sample goes on from where it is.
void CChannelPCM::SetRate(uint32_t hz, uint32_t outputRate) noexcept {
  rate.store(hz, std::memory_order_relaxed);
  play.step = qmoSoundStepFor(hz, outputRate);
}

void CChannelPCM::MakeIdle() noexcept {
  play.position = nullptr;
  playing.store(false, std::memory_order_relaxed);
  play.carry = 0;
}

void CChannelPCM::StopNow(int16_t* rest, uint32_t framesLeft, bool mix, bool stereo) noexcept {
  MakeIdle();
  if (stopCallback != nullptr) {
    qmoSoundEndSampleInfo info{index, 0, nullptr, 0};
    qmoStackSwitchCallMarked(this, stopCallback, &info, stopUser, nullptr);
  }
  // When mixing, the rest of the block holds other channels' sound and must be left alone.
  if (!mix && rest != nullptr) std::memset(rest, 0, size_t(framesLeft) * (stereo ? 4 : 2));
}

bool CChannelPCM::HandleEndOfSample(int16_t* rest, uint32_t framesLeft, bool mix, bool stereo) noexcept {
  int32_t r = play.repeatsLeft;
  // A count of 3 goes to 2, 1 and 0, so the data plays three times. An endless channel is held at
  // -1 and never reaches 0.
  if (r != 0) play.repeatsLeft = r = qmoDecrementWrapping(r);
  if (endless) play.repeatsLeft = r = -1;
  uint64_t overshoot = 0;
  if (genCallback != nullptr) {
    play.position = play.end;
  } else if (play.position > play.end) {
    overshoot = uint64_t(play.position - play.end);
  }
  // With an end callback its answer decides, not the count: a nonzero answer goes on even when r
  // is 0.
  if (endCallback != nullptr) {
    qmoSoundEndSampleInfo info{index, r, nullptr, 0};
    int32_t more = 0;
    // A callback ended by an exit inside it ends its sample. New data of no samples
    // would end again at once, for ever: it ends the sample too.
    if (!qmoStackSwitchCallMarked(this, endCallback, &info, endUser, &more) || more == 0 ||
        (info.newData != nullptr && info.newSampleCount == 0)) {
      StopNow(rest, framesLeft, mix, stereo);
      return false;
    }
    if (info.newData != nullptr) {
      // Wraps the excess into the new data: 5 samples over, with 3 new ones, starts at index 2.
      overshoot %= info.newSampleCount;
      play.position = loopStart = info.newData + overshoot;
      play.end = info.newData + info.newSampleCount;
    } else {
      play.position = loopStart;
    }
    return true;
  }
  if (r == 0) {
    StopNow(rest, framesLeft, mix, stereo);
    return false;
  }
  // The excess keeps the loop in time: 2 past the end resumes 2 after loopStart. Play and the
  // new-data branch both keep loopStart before end, so the divisor is not 0.
  overshoot %= uint64_t(play.end - loopStart);
  play.position = loopStart + overshoot;
  return true;
}

// Answers true when the sample stopped within this block.
bool CChannelPCM::GenerateAudioInternal(int16_t* block, uint32_t frames, bool mix, bool stereo) noexcept {
  const uint32_t width = stereo ? 2 : 1;
  uint32_t done = 0;
  if (genCallback != nullptr || stereo) {
    const qmoCallback generator = stereo ? genStereoCallback : genCallback;
    void* user = stereo ? genStereoUser : genUser;
    if (generator == nullptr) {
      StopNow(block, frames, mix, stereo);
      return true;
    }
    // Set after an end that came with no frames: a second in a row would be followed by
    // the same answer for ever.
    bool endedEmpty = false;
    while (done < frames) {
      const uint32_t wanted = frames - done;
      qmoSoundGenAudioInfo info{};
      info.channel = index;
      info.target = block + size_t(done) * width;
      info.framesWanted = wanted;
      info.mix = mix ? 1 : 0;
      info.position = play.position;
      info.samplesLeft = samplesLeft(play);
      info.stereo = stereo ? 1 : 0;
      int32_t wrote = 0;
      // A generator ended by an exit inside it, or that makes no progress or claims more
      // than it was given, cannot be trusted with another call: its sample ends.
      if (!qmoStackSwitchCallMarked(this, generator, &info, user, &wrote) || (wrote <= 0 && info.endOfSample == 0) ||
          wrote < 0 || uint32_t(wrote) > wanted) {
        StopNow(block + size_t(done) * width, wanted, mix, stereo);
        return true;
      }
      done += uint32_t(wrote);
      if (info.endOfSample == 0) {
        endedEmpty = false;
        continue;
      }
      if (wrote == 0 && endedEmpty) {
        // The channel goes on; its generator is asked again in the next block.
        if (!mix) std::memset(block + size_t(done) * width, 0, size_t(frames - done) * width * 2);
        return false;
      }
      endedEmpty = wrote == 0;
      if (!HandleEndOfSample(block + size_t(done) * width, frames - done, mix, stereo)) return true;
    }
    return false;
  }
  if (play.step == 4096) {
    while (done < frames) {
      const uint32_t n = std::min(frames - done, samplesLeft(play));
      int16_t* out = block + done;
      const int64_t v = int16_t(play.volume);
      if (v == 0) {
        if (!mix) std::memset(out, 0, size_t(n) * 2);
      } else {
        for (uint32_t i = 0; i < n; ++i) put(&out[i], (int64_t(play.position[i]) * v) >> 8, mix);
      }
      play.position += n;
      done += n;
      // Tested even when the block is just full, so an end on its last frame is handled now.
      if (play.position >= play.end && !HandleEndOfSample(block + done, frames - done, mix, false)) return true;
    }
    return false;
  }
  while (done < frames) {
    bool ended = false;
    done += qmoSoundGenerateAudioFast(block + done, frames - done, mix, &ended, play);
    // After a repeat or new data, the loop fills the rest of the block from the new position.
    if (ended && !HandleEndOfSample(block + done, frames - done, mix, false)) {
      play.carry = 0;
      return true;
    }
  }
  return false;
}

void CChannelPCM::DoFading(int16_t* samples, uint32_t count, bool stereo) noexcept {
  const int32_t g = g_fadingValue.load();
  const uint32_t per = kFadeFrames * (stereo ? 2 : 1);
  for (uint32_t i = 0; i < count; ++i) {
    // Stereo counts 40 samples per level, so both sides of a frame share it. With 5 levels a
    // fade-out plays at 4/5, 3/5, 2/5 and 1/5, then silence; a fade-in rises from 1/5 to 4/5, then
    // leaves the samples at full level.
    if (fadeSamples % per == 0) {
      if (fadeCounter != 0) --fadeCounter;
      if (fadeCounter == 0) {
        if (!fadeIn) std::memset(samples + i, 0, size_t(count - i) * 2);
        return;
      }
    }
    const int32_t level = fadeIn ? g - fadeCounter : fadeCounter;
    samples[i] = int16_t(int32_t(samples[i]) * level / g);
    ++fadeSamples;
  }
}

// A false answer means that the block was not written.
bool CChannelPCM::GenerateAudio(int16_t* block, uint32_t frames, bool mix, bool stereo, int16_t* fadeScratch) noexcept {
  // No room to fade in: a stop or a pause takes effect now, a resume is at full level.
  if (fadeScratch == nullptr) fadeCounter = 0;
  // A faded stop arrives here in the block after its fade ran down, and its callback runs then.
  if (fadeCounter == 0 && stopRequested) {
    stopRequested = 0;
    StopNow(nullptr, 0, true, stereo);
    return false;
  }
  // A paused channel is passed over without moving its position, so Resume continues from there.
  if (fadeCounter == 0 && paused.load(std::memory_order_relaxed) != 0) return false;
  if (fadeCounter == 0) {
    if (GenerateAudioInternal(block, frames, mix, stereo)) {
      stopRequested = 0;
      fadeCounter = 0;
    }
    return true;
  }
  // A fade scales this channel's own samples, then they join the block.
  const uint32_t count = frames * (stereo ? 2 : 1);
  const bool stopped = GenerateAudioInternal(fadeScratch, frames, false, stereo);
  DoFading(fadeScratch, count, stereo);
  // The sample ended by itself and StopNow has already run, so the pending stop is dropped, or it
  // would run again in the next block.
  if (stopped) {
    stopRequested = 0;
    fadeCounter = 0;
  }
  for (uint32_t i = 0; i < count; ++i) put(&block[i], fadeScratch[i], mix);
  return true;
}
