// The audio module's core: start and stop, properties, codec recognition, the plays
// from files and memory, pause, resume, stop, suspend and the stop event.
#include "media/audio/audio.h"

#include <cstring>

#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "media/audio/audio_platform.h"
#include "media/video/video.h"

// Checks requests to play, pause, stop or query audio, then passes them to the platform functions,
// which work on the current channel. A play stops that channel, opens the source as a runtime file
// to recognise its codec, checks that the codec is supported, stops video, and only then hands
// over a host path or a block of memory. The globals are shared with the platform half, which
// reads the current channel and the scaled volumes from them. Suspend and resume work as a pair
// through the statuses kept there.
qmoAudioGlobals g_qmoAudioGlobals;

namespace {

// Also the least size accepted for a play from memory. The longest signature test reads up to byte
// 15, so 32 bytes cover them all.
constexpr uint32_t kSniffBytes = 32;
constexpr uint32_t kHostPathBytes = 256;
constexpr uint32_t kAccessRead = 9;
// A runtime file without a host path is read into memory to be played; bigger ones
// are refused.
constexpr int64_t kMaxInMemoryBytes = int64_t(1) << 28;

qmoAudioGlobals& G() noexcept { return g_qmoAudioGlobals; }

using quillon::audio::fail;

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_AUDIO); }

// Started and in `state`; otherwise the reason is recorded.
bool startedIn(int32_t state) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return false;
  }
  // Property 1 is the status of the current channel, so the answer depends on which channel is
  // selected at the time of the call.
  if (qmoAudioGetInt_platform(1) != state) {
    fail(QMO_AUDIO_ERR_STATE);
    return false;
  }
  return true;
}

// The audio codec of a movie container's audio track: AMR, AAC, or none.
int32_t codecOfTrack(int32_t audioId) noexcept {
  static constexpr int32_t kByTrack[] = {QMO_AUDIO_CODEC_AMR, QMO_AUDIO_CODEC_AAC, 0, 0, QMO_AUDIO_CODEC_AAC};
  // The table is indexed by distance from QMO_VIDEO_CODEC_AMR: distance 0 gives AMR, 1 and 4 give
  // AAC, 2 and 3 give none. An id below the first or past the fifth also gives 0.
  const int32_t at = audioId - QMO_VIDEO_CODEC_AMR;
  return at >= 0 && at < int32_t(std::size(kByTrack)) ? kByTrack[at] : 0;
}

// Recognises an open file from its start: its first bytes, else its boxes.
int32_t recognise(qmoFile* file) noexcept {
  uint8_t head[kSniffBytes];
  const uint64_t got = qmoFileRead(head, 1, kSniffBytes, file);
  // A file shorter than 32 bytes yields no codec here and goes on to the container test.
  int32_t codec = qmoAudioDetermineFileFormat(head, uint32_t(got));
  if (codec != 0) return codec;
  int32_t container = 0, video = 0, audio = 0;
  // The sniff has moved the read position, so the container test needs the file rewound first.
  if (qmoFileSeek(file, 0, 0) != QMO_SUCCESS) return 0;
  qmoVideoGetFileFormat(file, &container, &video, &audio);
  return codecOfTrack(audio);
}

bool isStreamingUrl(const char* path) noexcept {
  return NyStrncmpi(path, "http://", 7) == 0 || NyStrncmpi(path, "https://", 8) == 0;
}

// Reads a whole runtime file into OS memory; null when it cannot.
void* readWhole(qmoFile* file, uint32_t* size) noexcept {
  if (qmoFileSeek(file, 0, 2) != QMO_SUCCESS) return nullptr;
  const int64_t length = qmoFileTell(file);
  // The lower bound also catches a negative length from a failed tell. The upper one, 268435456
  // bytes, keeps the later narrowing to 32 bits free of loss.
  if (length < int64_t(kSniffBytes) || length > kMaxInMemoryBytes || qmoFileSeek(file, 0, 0) != QMO_SUCCESS)
    return nullptr;
  void* data = qmoMallocOS(size_t(length), 0);
  if (data == nullptr) return nullptr;
  // A short read counts as a failure, so the caller gets either the whole file or null, never a
  // part.
  if (qmoFileRead(data, 1, uint64_t(length), file) != uint64_t(length)) {
    qmoFreeOS(data);
    return nullptr;
  }
  *size = uint32_t(length);
  // The caller owns the block and releases it with qmoFreeOS.
  return data;
}

qmoResult playFile(const char* path, int32_t repeat) noexcept {
  if (path == nullptr) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  if (isStreamingUrl(path)) {
    fail(QMO_AUDIO_ERR_STREAMING);
    return QMO_FAILURE;
  }
  char host[kHostPathBytes];
  qmoInternalCallBegin();
  // An empty host path counts as none, which sends the file down the in-memory route below.
  const bool hasHost = qmoFileGetSystemPath(host, path, kAccessRead, sizeof host, QMO_DEVICE_AUDIO) == QMO_SUCCESS &&
                       host[0] != '\0';
  qmoInternalCallEnd();
  qmoInternalCallBegin();
  // The runtime file is opened even when a host path exists, because recognition reads through it.
  qmoFile* file = qmoFileOpen(path, "rb");
  qmoInternalCallEnd();
  if (file == nullptr) {
    if (hasHost) fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  int32_t codec = recognise(file);
  if (codec == 0) {
    // The configured format is consulted only when recognition found nothing, and values below 1
    // are ignored. It still has to pass the support check that follows.
    int32_t fallback = 0;
    if (qmoConfigGetIntQMO("DefaultAudioFormat", &fallback) == QMO_SUCCESS && fallback >= 1) codec = fallback;
  }
  if (codec == 0 || qmoAudioIsCodecSupported(codec) == 0) {
    qmoFileClose(file);
    fail(QMO_AUDIO_ERR_FORMAT);
    return QMO_FAILURE;
  }
  // A file with no host path (a packed or program-made drive) is played from a copy in
  // memory, which the channel keeps until it lets go of the file.
  uint32_t size = 0;
  void* copy = hasHost ? nullptr : readWhole(file, &size);
  qmoFileClose(file);
  if (!hasHost && copy == nullptr) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  // Reached only once the codec is accepted and any needed copy is made, so a file refused above
  // does not get as far as this stop.
  qmoVideoStop();
  if (hasHost) return qmoAudioPlay_platform(host, repeat, codec);
  const qmoResult result = qmoAudioPlayFromBuffer_platform(copy, size, repeat, codec);
  // The channel has made its own copy by the time the call returns, whether or not the play
  // succeeded, so this one can go at once.
  qmoFreeOS(copy);
  return result;
}

qmoResult playBuffer(const void* data, uint32_t size, int32_t repeat) noexcept {
  if (data == nullptr || size < kSniffBytes) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  qmoInternalCallBegin();
  qmoFile* file = qmoFileOpenFromMemory(const_cast<void*>(data), int64_t(size));
  qmoInternalCallEnd();
  if (file == nullptr) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  // The memory file serves recognition only; the platform gets the caller's bytes. Unlike a play
  // from a path, an unrecognised buffer is refused without trying DefaultAudioFormat.
  const int32_t codec = recognise(file);
  qmoFileClose(file);
  if (codec == 0 || qmoAudioIsCodecSupported(codec) == 0) {
    fail(QMO_AUDIO_ERR_FORMAT);
    return QMO_FAILURE;
  }
  qmoVideoStop();
  return qmoAudioPlayFromBuffer_platform(data, size, repeat, codec);
}

bool isValidChannel(int32_t channel) noexcept { return channel >= 0 && channel < G().channelCount; }

}  // namespace

extern "C" {

int32_t qmoAudioGetError() noexcept { return qmoErrorGet(QMO_DEVICE_AUDIO); }
const char* qmoAudioGetErrorString() noexcept { return ""; }

qmoResult qmoAudioInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_AUDIO, &g_qmoAudioGlobals, sizeof g_qmoAudioGlobals);
  qmoAudioGlobals& g = G();
  g.defaultVolume = qmoConfigGet("AudioVolDefault", 256);
  g.volumeScale = qmoConfigGet("AudioVolScale", 100);
  // One channel until the platform half raises the count to 16. This must come before the platform
  // start, or it would cut the count back to 1.
  g.channelCount = 1;
  g.started = 1;
  if (qmoAudioInit_platform() != QMO_SUCCESS) return QMO_FAILURE;
  for (int32_t i = 0; i < QMO_AUDIO_CHANNELS; ++i) g.scaledVolume[i] = g.requestedVolume[i] = g.defaultVolume;
  return QMO_SUCCESS;
}

void qmoAudioTerminate() noexcept {
  qmoAudioTerminate_platform();
  qmoFreeGlobals(QMO_GLOBALS_AUDIO, &g_qmoAudioGlobals, sizeof g_qmoAudioGlobals);
}

int32_t qmoAudioGetInt(int32_t property) noexcept {
  // Answered before the started check, so a caller can ask whether the module runs without an
  // error being recorded.
  if (property == 6) return started() ? 1 : 0;
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return 0;
  }
  const qmoAudioGlobals& g = G();
  switch (property) {
    // Reads back the volume as requested, after clamping but before AudioVolScale is applied.
    case 0: return isValidChannel(g.currentChannel) ? g.requestedVolume[g.currentChannel] : 0;
    case 3: return g.defaultVolume;
    case 4: return g.currentChannel;
    case 5: return g.channelCount;
    case 7: return g.started != 0 ? 0 : 1;
    default: return qmoAudioGetInt_platform(property);
  }
}

qmoResult qmoAudioSetInt(int32_t property, int32_t value) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  qmoAudioGlobals& g = G();
  switch (property) {
    case 4:
      if (!isValidChannel(value)) {
        fail(QMO_ERR_PARAM);
        return QMO_FAILURE;
      }
      // Later plays, pauses, stops and property calls act on the channel chosen here.
      g.currentChannel = value;
      return QMO_SUCCESS;
    case 0: {
      const int32_t c = g.currentChannel;
      if (!isValidChannel(c)) {
        fail(QMO_AUDIO_ERR_STATE);
        return QMO_FAILURE;
      }
      // Requests are held to 0 to 256. For example, 300 becomes 256; with AudioVolScale at 50 the
      // scaled value is 256 * 50 / 100 = 128, which the platform turns into a gain of 0.5.
      const int32_t v = value < 0 ? 0 : value > 256 ? 256 : value;
      g.requestedVolume[c] = v;
      // The scale comes from the configuration: counted in 64 bits and kept in range.
      const int64_t scaled = int64_t(g.volumeScale) * v / 100;
      g.scaledVolume[c] = int32_t(scaled < 0 ? 0 : scaled > INT32_MAX ? INT32_MAX : scaled);
      // Changes the sound now only if the channel is active; otherwise the stored value is picked
      // up when its next play starts.
      qmoAudioApplyVolume_platform(c);
      return QMO_SUCCESS;
    }
    case 2: return qmoAudioSetInt_platform(property, value);
    default: fail(QMO_ERR_PARAM); return QMO_FAILURE;
  }
}

qmoResult qmoAudioPlay(const char* path, int32_t repeat) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  quillon::video::PlayScope scope;
  if (!scope.entered()) {
    fail(QMO_AUDIO_ERR_STATE);
    return QMO_FAILURE;
  }
  // The stop comes before the path is examined, so a play that is then refused has already ended
  // the previous one and raised its stop event.
  qmoAudioStop_platform();
  return playFile(path, repeat);
}

qmoResult qmoAudioPlayFromBuffer(const void* data, uint32_t size, int32_t repeat) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  quillon::video::PlayScope scope;
  if (!scope.entered()) {
    fail(QMO_AUDIO_ERR_STATE);
    return QMO_FAILURE;
  }
  qmoAudioStop_platform();
  return playBuffer(data, size, repeat);
}

void qmoAudioStop() noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return;
  }
  // Held to the end of the function, so that the stop event raised by the platform stop falls
  // inside the media call.
  quillon::video::MediaCall call;
  qmoAudioStop_platform();
}

qmoResult qmoAudioPause() noexcept {
  if (!startedIn(QMO_AUDIO_PLAYING)) return QMO_FAILURE;
  return qmoAudioPause_platform();
}

qmoResult qmoAudioResume() noexcept {
  if (!startedIn(QMO_AUDIO_PAUSED)) return QMO_FAILURE;
  return qmoAudioResume_platform();
}

uint8_t qmoAudioIsPlaying() noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return 0;
  }
  return qmoAudioGetInt_platform(1) == QMO_AUDIO_PLAYING ? 1 : 0;
}

uint8_t qmoAudioIsCodecSupported(int32_t codec) noexcept {
  static const char* const kKeys[] = {"WinMobAudioSupportMIDI", "WinMobAudioSupportMP3",  "WinMobAudioSupportAAC",
                                      "WinMobAudioSupportAACPLUS", "WinMobAudioSupportQCP", "WinMobAudioSupportPCM",
                                      "WinMobAudioSupportSPF", "WinMobAudioSupportAMR"};
  if (!started()) return 0;
  if (codec < 0 || codec > QMO_AUDIO_CODEC_AMR) {
    fail(QMO_ERR_PARAM);
    return 0;
  }
  // A configured value overrides the platform's answer in both directions. The keys start at codec
  // 1, so codec 2 reads the second, WinMobAudioSupportMP3; codec 0 has no key and goes straight to
  // the platform.
  if (codec >= 1) {
    int32_t value = 0;
    if (qmoConfigGetIntQMO(kKeys[codec - 1], &value) == QMO_SUCCESS) return value != 0 ? 1 : 0;
  }
  return qmoAudioIsCodecSupported_platform(codec);
}

void qmoAudioSuspend() noexcept {
  if (qmoConfigGetBool("AudioAllowBackground", 0) != 0 || !started()) return;
  qmoAudioGlobals& g = G();
  const int32_t previous = g.currentChannel;
  for (int32_t c = 0; c < g.channelCount; ++c) {
    // Status and pause work on the current channel only, so each channel is made current in turn
    // and the program's choice is put back afterwards.
    g.currentChannel = c;
    // Remembering the status lets the resume tell channels paused here from those the program had
    // paused itself, which must stay paused.
    g.suspendStatus[c] = qmoAudioGetInt_platform(1);
    if (g.suspendStatus[c] == QMO_AUDIO_PLAYING) qmoAudioPause();
  }
  g.suspended = 1;
  g.currentChannel = previous;
}

void qmoAudioDoResume() noexcept {
  if (qmoConfigGetBool("AudioAllowBackground", 0) != 0 || !started()) return;
  qmoAudioGlobals& g = G();
  const int32_t previous = g.currentChannel;
  for (int32_t c = 0; c < g.channelCount; ++c) {
    const bool wasPlaying = g.suspendStatus[c] == QMO_AUDIO_PLAYING;
    // Cleared before resuming, so a second resume without a new suspend does not restart this
    // channel.
    g.suspendStatus[c] = 0;
    if (!wasPlaying) continue;
    g.currentChannel = c;
    if (qmoAudioResume() != QMO_SUCCESS) break;
  }
  g.suspended = 0;
  g.currentChannel = previous;
}

void qmoAudioDidStop(int32_t channel) noexcept {
  // Inside an audio or video call of this thread the event comes at once when only this
  // thread registered for it; otherwise it is queued for every registered thread.
  int32_t payload = channel;
  qmoCallbacksEnqueue(QMO_DEVICE_AUDIO, QMO_AUDIO_CALLBACK_STOPPED, &payload, sizeof payload, nullptr, 0, nullptr,
                      nullptr);
}

int32_t qmoAudioDetermineFileFormat(const void* bytes, uint32_t count) noexcept {
  if (bytes == nullptr || count < kSniffBytes) return QMO_AUDIO_CODEC_NONE;
  const auto* b = static_cast<const uint8_t*>(bytes);
  auto starts = [b](const char* text) { return std::memcmp(b, text, std::strlen(text)) == 0; };
  if (starts("ID3")) return QMO_AUDIO_CODEC_MP3;
  // MPEG audio without an ID3 tag, told by its frame header: 0xFF and one of four second bytes.
  if (b[0] == 0xFF && (b[1] == 0xF2 || b[1] == 0xF3 || b[1] == 0xFA || b[1] == 0xFB)) return QMO_AUDIO_CODEC_MP3;
  if (starts("#!AMR\n")) return QMO_AUDIO_CODEC_AMR;
  // An ADTS header: the mask checks the sync bits and a layer of 0, then profile 3 and sampling
  // index 0 are refused. The bytes FF F1 50 pass: F1 & F6 is F0, 50 & C0 is 40, and 50 & 3C is 10.
  if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0 && (b[2] & 0xC0) != 0xC0 && (b[2] & 0x3C) != 0) return QMO_AUDIO_CODEC_AAC;
  if (starts("MThd")) return QMO_AUDIO_CODEC_MIDI;
  if (starts("MMMD")) return QMO_AUDIO_CODEC_SPF;
  // Bytes 4 to 7 of a RIFF file hold its length, which varies, so the test skips them and compares
  // the form type from byte 8.
  if (starts("RIFF") && std::memcmp(b + 8, "WAVEfmt ", 8) == 0) return QMO_AUDIO_CODEC_PCM;
  if (starts("RIFF") && std::memcmp(b + 8, "QLCMfmt ", 8) == 0) return QMO_AUDIO_CODEC_QCP;
  if (starts("ADIF")) return QMO_AUDIO_CODEC_AAC;
  return QMO_AUDIO_CODEC_NONE;
}

}  // extern "C"
