/* Calls every runtime function of the SDK's headers that answers a qmoResult once, with
 * every argument 0 (null pointers, handle 0, id 0; a heap number out of range for
 * qmoMemoryHeapDestroy, which would otherwise destroy heap 0), and says what each
 * answered: "results: NAME ANSWER". The test holds the list against the headers, so
 * an entry added there and missing here fails it. */
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  say("results: qmoAccelerometerStart", 1, (int32_t)qmoAccelerometerStart());
  say("results: qmoAudioPlay", 1, (int32_t)qmoAudioPlay(0, 0));
  say("results: qmoAudioPlayFromBuffer", 1, (int32_t)qmoAudioPlayFromBuffer(0, 0, 0));
  say("results: qmoAudioPause", 1, (int32_t)qmoAudioPause());
  say("results: qmoAudioResume", 1, (int32_t)qmoAudioResume());
  say("results: qmoAudioSetInt", 1, (int32_t)qmoAudioSetInt(0, 0));
  say("results: qmoAudioRegister", 1, (int32_t)qmoAudioRegister(0, 0, 0));
  say("results: qmoAudioUnRegister", 1, (int32_t)qmoAudioUnRegister(0, 0));
  say("results: qmoCompressionDecomp", 1, (int32_t)qmoCompressionDecomp(0, 0, 0, 0, 0));
  say("results: qmoCompressionDecompRead", 1, (int32_t)qmoCompressionDecompRead(0, 0, 0));
  say("results: qmoCompressionDecompFinal", 1, (int32_t)qmoCompressionDecompFinal(0));
  say("results: qmoConfigGetInt", 1, (int32_t)qmoConfigGetInt(0, 0, 0));
  say("results: qmoConfigGetString", 1, (int32_t)qmoConfigGetString(0, 0, 0));
  say("results: qmoConfigGetIntHash", 1, (int32_t)qmoConfigGetIntHash(0, 0));
  say("results: qmoConfigGetStringHash", 1, (int32_t)qmoConfigGetStringHash(0, 0));
  say("results: qmoCryptoSha1", 1, (int32_t)qmoCryptoSha1(0, 0, 0));
  say("results: qmoCryptoSha1Update", 1, (int32_t)qmoCryptoSha1Update(0, 0, 0));
  say("results: qmoCryptoSha1Final", 1, (int32_t)qmoCryptoSha1Final(0, 0));
  say("results: qmoDebugSetInt", 1, (int32_t)qmoDebugSetInt(0, 0));
  say("results: qmoDebugRegister", 1, (int32_t)qmoDebugRegister(0, 0, 0));
  say("results: qmoDebugUnRegister", 1, (int32_t)qmoDebugUnRegister(0, 0));
  say("results: qmoDeviceSetInt", 1, (int32_t)qmoDeviceSetInt(0, 0));
  say("results: qmoDeviceRegister", 1, (int32_t)qmoDeviceRegister(0, 0, 0));
  say("results: qmoDeviceUnRegister", 1, (int32_t)qmoDeviceUnRegister(0, 0));
  say("results: qmoDeviceExecPushNext", 1, (int32_t)qmoDeviceExecPushNext());
  say("results: qmoExtGet", 1, (int32_t)qmoExtGet(0, 0, 0));
  say("results: qmoExtGetHash", 1, (int32_t)qmoExtGetHash(0, 0, 0));
  say("results: qmoFileClose", 1, (int32_t)qmoFileClose(0));
  say("results: qmoFileFlush", 1, (int32_t)qmoFileFlush(0));
  say("results: qmoFileSeek", 1, (int32_t)qmoFileSeek(0, 0, 0));
  say("results: qmoFileDelete", 1, (int32_t)qmoFileDelete(0));
  say("results: qmoFileRename", 1, (int32_t)qmoFileRename(0, 0));
  say("results: qmoFileTruncate", 1, (int32_t)qmoFileTruncate(0, 0));
  say("results: qmoFileMakeDirectory", 1, (int32_t)qmoFileMakeDirectory(0));
  say("results: qmoFileDeleteDirectory", 1, (int32_t)qmoFileDeleteDirectory(0));
  say("results: qmoFileListNext", 1, (int32_t)qmoFileListNext(0, 0, 0));
  say("results: qmoFileListClose", 1, (int32_t)qmoFileListClose(0));
  say("results: qmoFileAddUserFileSys", 1, (int32_t)qmoFileAddUserFileSys(0));
  say("results: qmoFileRemoveUserFileSys", 1, (int32_t)qmoFileRemoveUserFileSys(0));
  say("results: qmoGLRegister", 1, (int32_t)qmoGLRegister(0, 0, 0));
  say("results: qmoGLUnRegister", 1, (int32_t)qmoGLUnRegister(0, 0));
  say("results: qmoInetAton", 1, (int32_t)qmoInetAton(0, 0));
  say("results: qmoInetNtop", 1, (int32_t)qmoInetNtop(0, 0, 0, 0));
  say("results: qmoInetPton", 1, (int32_t)qmoInetPton(0, 0, 0));
  say("results: qmoInetLookup", 1, (int32_t)qmoInetLookup(0, 0, 0, 0, 0, 0));
  say("results: qmoKeyboardUpdate", 1, (int32_t)qmoKeyboardUpdate());
  say("results: qmoKeyboardGetDisplayName", 1, (int32_t)qmoKeyboardGetDisplayName(0, 0, 0));
  say("results: qmoKeyboardSetInt", 1, (int32_t)qmoKeyboardSetInt(0, 0));
  say("results: qmoKeyboardRegister", 1, (int32_t)qmoKeyboardRegister(0, 0, 0));
  say("results: qmoKeyboardUnRegister", 1, (int32_t)qmoKeyboardUnRegister(0, 0));
  say("results: qmoMemorySetUserMemMgr", 1, (int32_t)qmoMemorySetUserMemMgr(0));
  say("results: qmoMemoryGetUserMemMgr", 1, (int32_t)qmoMemoryGetUserMemMgr(0));
  say("results: qmoMemoryHeapCreate", 1, (int32_t)qmoMemoryHeapCreate(0));
  say("results: qmoMemoryHeapDestroy", 1, (int32_t)qmoMemoryHeapDestroy(QMO_MEMORY_HEAPS, 0));
  say("results: qmoMemorySetInt", 1, (int32_t)qmoMemorySetInt(0, 0));
  say("results: qmoPointerUpdate", 1, (int32_t)qmoPointerUpdate());
  say("results: qmoPointerSetInt", 1, (int32_t)qmoPointerSetInt(0, 0));
  say("results: qmoPointerRegister", 1, (int32_t)qmoPointerRegister(0, 0, 0));
  say("results: qmoPointerUnRegister", 1, (int32_t)qmoPointerUnRegister(0, 0));
  say("results: qmoSecureStorageGet", 1, (int32_t)qmoSecureStorageGet(0, 0));
  say("results: qmoSecureStoragePut", 1, (int32_t)qmoSecureStoragePut(0, 0));
  say("results: qmoSocketClose", 1, (int32_t)qmoSocketClose(0));
  say("results: qmoSocketBind", 1, (int32_t)qmoSocketBind(0, 0, 0));
  say("results: qmoSocketListen", 1, (int32_t)qmoSocketListen(0, 0));
  say("results: qmoSocketConnect", 1, (int32_t)qmoSocketConnect(0, 0, 0, 0));
  say("results: qmoSocketReadable", 1, (int32_t)qmoSocketReadable(0, 0, 0));
  say("results: qmoSocketWritable", 1, (int32_t)qmoSocketWritable(0, 0, 0));
  say("results: qmoSocketGetPeerName", 1, (int32_t)qmoSocketGetPeerName(0, 0));
  say("results: qmoSocketGetLocalName", 1, (int32_t)qmoSocketGetLocalName(0, 0));
  say("results: qmoSoundSetInt", 1, (int32_t)qmoSoundSetInt(0, 0));
  say("results: qmoSoundChannelPlay", 1, (int32_t)qmoSoundChannelPlay(0, 0, 0, 0, 0));
  say("results: qmoSoundChannelStop", 1, (int32_t)qmoSoundChannelStop(0));
  say("results: qmoSoundChannelPause", 1, (int32_t)qmoSoundChannelPause(0));
  say("results: qmoSoundChannelResume", 1, (int32_t)qmoSoundChannelResume(0));
  say("results: qmoSoundChannelSetInt", 1, (int32_t)qmoSoundChannelSetInt(0, 0, 0));
  say("results: qmoSoundChannelSetInt64", 1, (int32_t)qmoSoundChannelSetInt64(0, 0, 0));
  say("results: qmoSoundChannelRegister", 1, (int32_t)qmoSoundChannelRegister(0, 0, 0, 0));
  say("results: qmoSoundChannelUnRegister", 1, (int32_t)qmoSoundChannelUnRegister(0, 0));
  say("results: qmoSurfaceSetup", 1, (int32_t)qmoSurfaceSetup(0, 0, 0, 0));
  say("results: qmoSurfaceShow", 1, (int32_t)qmoSurfaceShow());
  say("results: qmoSurfaceSetDisplayID", 1, (int32_t)qmoSurfaceSetDisplayID(0));
  say("results: qmoSurfaceSetInt", 1, (int32_t)qmoSurfaceSetInt(0, 0));
  say("results: qmoSurfaceRegister", 1, (int32_t)qmoSurfaceRegister(0, 0, 0));
  say("results: qmoSurfaceUnRegister", 1, (int32_t)qmoSurfaceUnRegister(0, 0));
  say("results: qmoTimerSetTimer", 1, (int32_t)qmoTimerSetTimer(0, 0, 0));
  say("results: qmoTimerCancelTimer", 1, (int32_t)qmoTimerCancelTimer(0, 0));
  say("results: qmoVibraVibrate", 1, (int32_t)qmoVibraVibrate(0, 0));
  say("results: qmoVibraSetInt", 1, (int32_t)qmoVibraSetInt(0, 0));
  say("results: qmoVideoPlay", 1, (int32_t)qmoVideoPlay(0, 0, 0, 0, 0, 0));
  say("results: qmoVideoPlayFromBuffer", 1, (int32_t)qmoVideoPlayFromBuffer(0, 0, 0, 0, 0, 0, 0));
  say("results: qmoVideoPause", 1, (int32_t)qmoVideoPause());
  say("results: qmoVideoResume", 1, (int32_t)qmoVideoResume());
  say("results: qmoVideoSetInt", 1, (int32_t)qmoVideoSetInt(0, 0));
  say("results: qmoVideoRegister", 1, (int32_t)qmoVideoRegister(0, 0, 0));
  say("results: qmoVideoUnRegister", 1, (int32_t)qmoVideoUnRegister(0, 0));
  return 0;
}
