// The mixer: its channels, the command ring between the application and the pulling
// side, and the mixing of one block.
#include <cstring>
#include <new>

#include "core/config/config.h"
#include "core/device/device_platform.h"
#include "core/memory/memory.h"
#include "core/timer/timer.h"
#include "media/sound/sound_internal.h"
#include "platform/clock/clock.h"

namespace {

constexpr uint32_t kMaxWait = 1000;  // ms a writer waits for room in the ring

// The header word holds the operation in bits 16 to 31 and the channel below it: 0x30005 is
// operation 3 for channel 5.
uint32_t opOf(uint64_t word) noexcept { return uint32_t(word >> 16) & 0xFFFFu; }

}  // namespace

// Sets up the output before the channels. SND1_Init fixes the sample format, so the output rate
// can only be read after it. Channels are appended from the current channelCount, and creation
// ends at the first null, so every slot below channelCount holds a channel and the loops elsewhere
// need no null check.
void CAudioMixer::Init() noexcept {
  int32_t scale = qmoConfigGet("SoundVolScale", 100);
  volumeScale = scale < 0 ? 0 : scale > 100 ? 100 : scale;
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  g.fill = {[](void* user, void* buffer, uint32_t frames) noexcept { qmoSoundGenerateAudio(user, buffer, frames); },
            this};
  // A stereo output that can't be made falls through to a second, mono SND1_Init.
  if (qmoConfigGet("SoundStereo", 0) != 0 && SND1_Init(&g.fill, 1) != 0) {
    g.stereo.store(1);
  } else {
    SND1_Init(&g.fill, 0);
  }
  qmoSoundStop();
  outputRate = uint32_t(SND1_GetSamplesPerSecond());
  for (uint32_t i = 0; i < uint32_t(QMO_SOUND_CHANNELS) && channelCount < 32; ++i) {
    CChannelPCM* c = CChannelPCM::New(i);
    if (c == nullptr) break;
    channels[channelCount++] = c;
  }
}

void CAudioMixer::Release() noexcept {
  for (int32_t i = 0; i < channelCount; ++i) {
    // The destructor is called by hand because qmoFreeOS only gives back the memory.
    channels[i]->~CChannelPCM();
    qmoFreeOS(channels[i]);
    channels[i] = nullptr;
  }
  channelCount = 0;
  qmoFreeOS(scratch);
  qmoFreeOS(fadeScratch);
  scratch = fadeScratch = nullptr;
  // The sizes go to zero with the blocks, so that Grow allocates again instead of trusting a freed
  // block.
  scratchBytes = fadeScratchBytes = 0;
}

// A channel that is playing keeps its rate; only idle ones take the new default.
void CAudioMixer::SetDefaultRecordedRate(uint32_t hz) noexcept {
  defaultRate.store(hz);
  for (int32_t i = 0; i < channelCount; ++i)
    if (channels[i]->idle()) channels[i]->rate.store(hz);
}

// Returns the lowest clear bit of usedMask, or -1 when all are taken: a mask of binary 1011 gives
// channel 2. It only looks and reserves nothing.
int32_t CAudioMixer::GetFreeChannel() const noexcept {
  const int32_t n = channelCount < QMO_SOUND_CHANNELS ? channelCount : QMO_SOUND_CHANNELS;
  const uint32_t used = usedMask.load(std::memory_order_acquire);
  for (int32_t i = 0; i < n; ++i)
    if ((used & (1u << i)) == 0) return i;
  return -1;
}

// Clamps to 0..256, where 256 is unity gain. An unchanged value returns early, so the output is
// stopped only on the way to 0 and started only on the way up from it.
void CAudioMixer::SetMasterVolume(int32_t volume) noexcept {
  if (volume > 256) volume = 256;
  if (volume < 0) volume = 0;
  const int32_t previous = masterVolume.load();
  if (volume == previous) return;
  masterVolume.store(volume);
  // volumeScale is a percentage: 50 with a volume of 256 gives 128.
  const int32_t scaled = int32_t(int64_t(volumeScale) * volume / 100);
  if (volume == 0) {
    g_qmoSoundGlobals.lastPullMs.store(uint32_t(qmoTimerGetMs_internal()));
    qmoSoundStop();
  }
  if (previous == 0) qmoSoundStart();
  SND1_SetMasterVolume(scaled);
  PushCommand(kOpMasterVolume, 0);
}

// One word always stays free, so equal indexes can only mean an empty ring. With the reader at 250
// and the writer at 4, (4 - 250) & 255 is 10 words in use, and up to 245 more fit. The mask needs
// kRingWords to be a power of two.
bool CAudioMixer::Fits(uint32_t words) const noexcept {
  const uint32_t r = readIndex.load(std::memory_order_acquire);
  const uint32_t w = writeIndex.load(std::memory_order_relaxed);
  const uint32_t used = (w - r) & (kRingWords - 1);
  return used + words < kRingWords;
}

// A message is a header, its arguments and a terminator, hence count + 2 words; a play with four
// arguments takes six. Pushes must not overlap, because the write index is read, used and stored
// without a lock.
bool CAudioMixer::PushCommand(uint32_t op, uint32_t channel, const uint64_t* args, uint32_t count) noexcept {
  const uint32_t words = count + 2;
  qmoSoundGlobals& g = g_qmoSoundGlobals;
  if (!Fits(words)) {
    const uint64_t start = qmoTimerGetMs_internal();
    while (!Fits(words)) {
      // Once a wait has run out, later pushes into a full ring fail at once instead of each
      // waiting a second. The mark is cleared by the next message that fits.
      if (g.jammed.load() != 0 || qmoTimerGetMs_internal() - start > kMaxWait) {
        g.jammed.store(1);
        quillon::sound::fail(QMO_ERR_NO_SLOT, 1);
        return false;
      }
      // While no output plays, the tick is what pulls the mixer, so the waiting writer runs it to
      // get the ring drained.
      qmoSoundTick(qmoTimerGetMs_internal());
      qmoDeviceYield_platform();
      quillon::platform::sleepUntil(quillon::platform::clockDeadlineAfter(1));
    }
  }
  g.jammed.store(0);
  uint32_t w = writeIndex.load(std::memory_order_relaxed);
  ring[w] = uint64_t(int64_t(int32_t((op << 16) | channel)));
  for (uint32_t i = 0; i < count; ++i) ring[(w + 1 + i) % kRingWords] = args[i];
  ring[(w + 1 + count) % kRingWords] = kRingTerminator;
  // The release store publishes the whole message at once; the pulling side never meets half of
  // one.
  writeIndex.store((w + words) % kRingWords, std::memory_order_release);
  return true;
}

void CAudioMixer::Apply(uint32_t op, uint32_t channel, uint32_t& at, uint32_t snapshot) noexcept {
  auto next = [&]() noexcept -> uint64_t {
    // Arguments past the snapshot read as 0, so a message cut short can't pull in words that
    // aren't published yet.
    if (at == snapshot) return 0;
    const uint64_t word = ring[at];
    at = (at + 1) % kRingWords;
    return word;
  };
  const bool one = channel < uint32_t(channelCount);
  CChannelPCM* c = one ? channels[channel] : nullptr;
  switch (op) {
    case kOpPlay: {
      // Each argument is taken in a statement of its own, which fixes the order in which the words
      // leave the ring.
      const auto* start = reinterpret_cast<const int16_t*>(next());
      const auto* end = reinterpret_cast<const int16_t*>(next());
      const auto repeats = int32_t(next());
      const auto* loop = reinterpret_cast<const int16_t*>(next());
      if (c == nullptr) return;
      c->Start(start, end, repeats, loop, outputRate);
      // Cleared only after Start, so the channel doesn't look free between the request and the
      // playing; from here its active bit in GenerateAudio keeps it in usedMask.
      pendingMask.fetch_and(~(1u << channel), std::memory_order_acq_rel);
      return;
    }
    case kOpStop:
      if (c != nullptr) c->Stop();
      return;
    case kOpStopAll:
      for (int32_t i = 0; i < channelCount; ++i) channels[i]->Stop();
      return;
    case kOpVolume: {
      const auto volume = int16_t(next());
      if (c != nullptr) c->channelVolume = c->play.volume = volume;
      return;
    }
    case kOpMasterVolume:
      // The master volume is not multiplied in here: the queue's gain applies it, and the channels
      // go back to their own volume.
      for (int32_t i = 0; i < channelCount; ++i) channels[i]->play.volume = channels[i]->channelVolume;
      return;
    case kOpPauseChannel:
      if (c != nullptr) c->Pause();
      return;
    case kOpResumeChannel:
      if (c != nullptr) c->Resume();
      return;
    case kOpPauseAll:
      for (int32_t i = 0; i < channelCount; ++i) channels[i]->Pause();
      return;
    case kOpResumeAll:
      for (int32_t i = 0; i < channelCount; ++i) channels[i]->Resume();
      return;
    case kOpRate: {
      const auto hz = uint32_t(next());
      if (c != nullptr) c->SetRate(hz, outputRate);
      return;
    }
    case kOpEndCallback:
    case kOpGenCallback:
    case kOpGenStereoCallback:
    case kOpStopCallback: {
      // Function and user pointer travel in one message, so a callback never runs with its
      // predecessor's user pointer.
      const auto fn = reinterpret_cast<qmoCallback>(next());
      auto* user = reinterpret_cast<void*>(next());
      if (c == nullptr) return;
      if (op == kOpEndCallback) c->endCallback = fn, c->endUser = user;
      if (op == kOpGenCallback) c->genCallback = fn, c->genUser = user;
      if (op == kOpGenStereoCallback) c->genStereoCallback = fn, c->genStereoUser = user;
      if (op == kOpStopCallback) c->stopCallback = fn, c->stopUser = user;
      return;
    }
    case kOpClearCallbacks:
      for (int32_t i = 0; i < channelCount; ++i) {
        CChannelPCM* x = channels[i];
        x->endCallback = x->genCallback = x->genStereoCallback = x->stopCallback = nullptr;
        x->endUser = x->genUser = x->genStereoUser = x->stopUser = nullptr;
      }
      return;
    default:
      return;
  }
}

// Drains up to a snapshot of the write index; messages pushed meanwhile wait for the next call,
// which bounds the loop. A play whose header sits at 254 has arguments at 255, 0, 1 and 2 and its
// terminator at 3, so reading goes on at 4.
void CAudioMixer::ProcessCommands() noexcept {
  const uint32_t snapshot = writeIndex.load(std::memory_order_acquire);
  uint32_t at = readIndex.load(std::memory_order_relaxed);
  while (at != snapshot) {
    const uint64_t word = ring[at];
    at = (at + 1) % kRingWords;
    if (word != kRingTerminator) {
      // Apply may leave arguments unread, as for an unknown operation; the loop below skips them.
      Apply(opOf(word), uint32_t(word) & 0xFFu, at, snapshot);
      // Skip to the end of the message.
      while (at != snapshot) {
        const uint64_t skipped = ring[at];
        at = (at + 1) % kRingWords;
        if (skipped == kRingTerminator) break;
      }
    }
  }
  // The room goes back to the writer only now, after the last word has been read.
  readIndex.store(at, std::memory_order_release);
}

bool CAudioMixer::Grow(int16_t*& block, uint32_t& bytes, uint32_t wanted) noexcept {
  if (bytes >= wanted) return true;
  // Pointer and size change only on success, so a failed call leaves the caller's pair as it was.
  void* grown = qmoReallocOS(block, wanted, 0);
  if (grown == nullptr) return false;
  block = static_cast<int16_t*>(grown);
  bytes = wanted;
  return true;
}

// In stereo, channels with a stereo generator write straight to the output, while the others
// gather in the mono scratch block, which is spread over both sides at the end. The wrote flags
// tell each channel whether to add to earlier material or to be the first.
void CAudioMixer::GenerateAudio(int16_t* out, uint32_t frames) noexcept {
  const bool stereo = g_qmoSoundGlobals.stereo.load() != 0;
  const uint32_t width = stereo ? 2 : 1;
  const bool fades = Grow(fadeScratch, fadeScratchBytes, frames * width * 2);
  bool mono = !stereo;
  if (stereo) {
    // Without the scratch block the mono channels are skipped for this block, yet they aren't idle
    // and so stay marked as used.
    mono = Grow(scratch, scratchBytes, frames * 2);
    if (mono) std::memset(scratch, 0, scratchBytes);
    std::memset(out, 0, size_t(frames) * 4);
  }
  bool wroteOut = false, wroteScratch = false;
  uint32_t active = 0;
  for (int32_t i = channelCount - 1; i >= 0; --i) {
    CChannelPCM* c = channels[i];
    if (c->idle()) continue;
    int16_t* fade = fades ? fadeScratch : nullptr;
    if (!stereo) {
      wroteOut |= c->GenerateAudio(out, frames, wroteOut, false, fade);
    } else if (c->genStereoCallback != nullptr) {
      wroteOut |= c->GenerateAudio(out, frames, wroteOut, true, fade);
    } else if (mono) {
      wroteScratch |= c->GenerateAudio(scratch, frames, wroteScratch, false, fade);
    }
    // Asked again after mixing, since a channel may have ended within this block.
    if (!c->idle()) active |= 1u << i;
  }
  if (!stereo) {
    if (!wroteOut) std::memset(out, 0, size_t(frames) * 2);
  } else if (wroteScratch) {
    for (uint32_t f = 0; f < frames; ++f) {
      const int16_t s = scratch[f];
      if (!wroteOut) {
        out[2 * f] = out[2 * f + 1] = s;
      } else {
        out[2 * f] = quillon::sound::saturate(int64_t(out[2 * f]) + s);
        out[2 * f + 1] = quillon::sound::saturate(int64_t(out[2 * f + 1]) + s);
      }
    }
  }
  uint32_t used = usedMask.load(std::memory_order_acquire);
  // A channel is used while its play is still pending or while it sounds: pending 100 and active
  // 001 give 101. The pending mask is read afresh on each retry, so a change made meanwhile
  // counts.
  while (!usedMask.compare_exchange_weak(used, pendingMask.load(std::memory_order_acquire) | active,
                                         std::memory_order_acq_rel)) {
  }
}
