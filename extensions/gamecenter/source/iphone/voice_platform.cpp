// Game Center over the game service: voice chat on the current match. Each open channel
// is a user of audio input, given back when it closes, its match ends or the extension
// ends, whichever comes first.
#include "core/edk/edk.h"
#include "extensions/gamecenter/gamecenter_internal.h"
#include "extensions/gamecenter/gamecenter_platform.h"
#include "media/sound/sound.h"
#include "media/sound/sound_platform.h"

namespace gc = quillon::gamecenter;
namespace gk = quillon::platform::gamekit;

namespace {

gk::GKVoiceChat* channelOf(qmoIOSGameCenterVoiceChat* chat) noexcept {
  return gc::state().voiceChats.contains(chat) ? static_cast<gk::GKVoiceChat*>(chat->channel) : nullptr;
}

// Gives back the use of audio input that opening a channel took; input goes off with
// its last user (a recording may still use it).
void releaseAudioInput() noexcept {
  if (qmoSoundAudioInputRelease()) qmoAudioSessionStart();
}

// A channel's handle freed and its use of audio input given back, unless its match's
// end gave it back already.
void closeChannel(qmoIOSGameCenterVoiceChat* chat) noexcept {
  const bool usesInput = gc::state().voiceInputUsers.remove(chat);
  auto* channel = static_cast<gk::GKVoiceChat*>(chat->channel);
  channel->playerStateUpdateHandler = nullptr;
  channel->release();
  qmoEdkFreeOS(chat);
  if (usesInput) releaseAudioInput();
}

void playerStateChanged(const std::string& player, int32_t voiceState) {
  qmoIOSGameCenterPlayerStateRecord record{};
  gc::copyText(player, record.playerID);
  record.state = voiceState;
  gc::queue(QMO_GC_VOICE_PLAYER_STATE, &record, sizeof record, false);
}

}  // namespace

// The extension's end closes the channels the program left open: each gives back its
// use of audio input, so that the session leaves play-and-record with the last one.
namespace quillon::gamecenter {
void closeVoiceChats() noexcept {
  while (const void* chat = state().voiceChats.takeAny())
    closeChannel(static_cast<qmoIOSGameCenterVoiceChat*>(const_cast<void*>(chat)));
}

// A channel left open when its match ends can be closed only once another match is
// current: until then it must not keep audio input on.
void releaseVoiceInputs() noexcept {
  while (state().voiceInputUsers.takeAny() != nullptr) releaseAudioInput();
}
}  // namespace quillon::gamecenter

extern "C" {

uint8_t qmoGameCentreVoiceChatIsAllowed() noexcept { return gk::GameService::shared().voipAllowed.load() ? 1 : 0; }

qmoResult qmoIOSGameCenterSetVoiceChatUpdateHandler(qmoCallback callback) noexcept {
  qmoResult result = QMO_FAILURE;
  gc::callbackRule(QMO_GC_VOICE_PLAYER_STATE, callback, nullptr, &result);
  return result;
}

qmoIOSGameCenterVoiceChat* qmoIOSGameCenterVoiceChatOpenChannel(const char* name) noexcept {
  using Handle = qmoIOSGameCenterVoiceChat*;
  if (!gc::authenticated()) return nullptr;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, Handle(nullptr));
  Handle handle = nullptr;
  gc::State& s = gc::state();
  if (name == nullptr || *name == '\0') {
    gc::fail(QMO_GC_ERR_PARAM, 0);
  } else if (qmoEdkIPhoneSetAudioInputEnabled(1) == 1) {
    gc::fail(QMO_GC_ERR_FAILED, 0);
  } else {
    try {
      gk::GKVoiceChat* channel = match->voiceChatWithName(name);
      handle = channel != nullptr ? static_cast<Handle>(qmoEdkMallocOS(sizeof(qmoIOSGameCenterVoiceChat), 0)) : nullptr;
      // Known as open and as a user of audio input, or not opened at all.
      if (handle != nullptr && (s.voiceChats.add(handle) == 0 || s.voiceInputUsers.add(handle) == 0)) {
        s.voiceChats.remove(handle);
        qmoEdkFreeOS(handle);
        handle = nullptr;
      }
      if (handle != nullptr) {
        channel->retain();
        channel->playerStateUpdateHandler = &playerStateChanged;
        *handle = {channel, 0};
      }
    } catch (...) {
      handle = nullptr;
    }
    if (handle == nullptr) {
      gc::fail(QMO_GC_ERR_FAILED, 0);
      releaseAudioInput();
    }
  }
  match->release();
  return handle;
}

qmoResult qmoIOSGameCenterVoiceChatCloseChannel(qmoIOSGameCenterVoiceChat* chat) noexcept {
  if (!gc::authenticated()) return QMO_FAILURE;
  gk::GKMatch* match = gc::currentMatch();
  if (match == nullptr) return gc::fail(QMO_GC_ERR_NO_MATCH, QMO_FAILURE);
  match->release();
  gc::State& s = gc::state();
  // Taken out of the live set first: a second close of the same handle is refused.
  if (chat == nullptr || !s.voiceChats.remove(chat)) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  closeChannel(chat);
  return QMO_SUCCESS;
}

int32_t qmoIOSGameCenterVoiceChatGetInt(qmoIOSGameCenterVoiceChat* chat, int32_t property) noexcept {
  gk::GKVoiceChat* channel = channelOf(chat);
  if (channel == nullptr) return gc::fail(QMO_GC_ERR_PARAM, 0);
  switch (property) {
    case QMO_GC_VOICE_STARTED:
      return chat->started;
    case QMO_GC_VOICE_ACTIVE:
      return channel->active ? 1 : 0;
    case QMO_GC_VOICE_VOLUME:
      return int32_t(channel->volume * 255.0);
    default:
      return gc::fail(QMO_GC_ERR_PARAM, -1);
  }
}

qmoResult qmoIOSGameCenterVoiceChatSetInt(qmoIOSGameCenterVoiceChat* chat, int32_t property, int32_t value) noexcept {
  gk::GKVoiceChat* channel = channelOf(chat);
  if (channel == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  switch (property) {
    case QMO_GC_VOICE_STARTED: {
      const uint8_t on = value != 0 ? 1 : 0;
      if (on == chat->started) return QMO_SUCCESS;
      if (on != 0)
        channel->start();
      else
        channel->stop();
      chat->started = on;
      return QMO_SUCCESS;
    }
    case QMO_GC_VOICE_ACTIVE:
      channel->active = value != 0;
      return QMO_SUCCESS;
    case QMO_GC_VOICE_VOLUME:
      channel->volume = value / 255.0;
      return QMO_SUCCESS;
    default:
      return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  }
}

qmoResult qmoIOSGameCenterVoiceChatSetMute(qmoIOSGameCenterVoiceChat* chat, const char* playerId,
                                           uint8_t mute) noexcept {
  gk::GKVoiceChat* channel = channelOf(chat);
  if (channel == nullptr || playerId == nullptr) return gc::fail(QMO_GC_ERR_PARAM, QMO_FAILURE);
  try {
    channel->setMuteForPlayer(mute != 0, playerId);
  } catch (...) {
    return gc::fail(QMO_GC_ERR_FAILED, QMO_FAILURE);
  }
  return QMO_SUCCESS;
}

}  // extern "C"
