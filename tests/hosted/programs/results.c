/* Calls every runtime function of the SDK's headers that answers a qmoResult once, with
 * every argument 0 (null pointers, handle 0, id 0; a heap number out of range for
 * qmoMemoryHeapDestroy, which would otherwise destroy heap 0), and says what each
 * answered and the code its module's GetError then reads (cleared before the call):
 * "results: NAME ANSWER CODE". The same for every one that answers a pointer or a handle,
 * whose failure is NULL or 0: "nulls: NAME FAILED CODE" (what it hands out is given back).
 * The test holds the lists against the headers, so an entry added there and missing here
 * fails it. */
#include "quillon/quillon.h"
#include "say.h"

/* One entry: its module's code cleared, the call, its answer and the code it left. */
#define R(name, call, getError)                \
  do {                                                \
    (void)getError();                                 \
    const int32_t answer = (int32_t)(call);           \
    say("results: " name, 2, answer, getError());     \
  } while (0)

/* One entry answering a pointer or a handle: whether it failed and the code it left. */
#define N(name, call, getError, giveBack)            \
  do {                                                \
    (void)getError();                                 \
    const uintptr_t answer = (uintptr_t)(call);       \
    say("nulls: " name, 2, answer == 0, getError());  \
    if (answer != 0) giveBack;                        \
  } while (0)

/* Receives the hash when the qmoCryptoSha1Init entry in main closes the context it was handed. The
   bytes are never read. The buffer exists because that entry gives the context back through
   qmoCryptoSha1Final, which is passed a place to write to. */
static uint8_t digest[QMO_SHA1_DIGEST_SIZE];

/* Runs the R entries and then the N entries in one process, so whatever state a call leaves behind
   is there for the calls after it, and moving an entry can change a later answer. Nothing here
   judges an answer: a failure is printed like a success and the run goes on. A new entry needs its
   name as a string literal, because the macros join it to their prefix at compile time. */
int main(void) {
  /* The macro stores the answer before it reads the error code. Written as two arguments of one
     say call, the two could run in either order, and the code might be read before the call had
     set it. */
  R("qmoAccelerometerStart", qmoAccelerometerStart(), qmoAccelerometerGetError);
  R("qmoAudioPlay", qmoAudioPlay(0, 0), qmoAudioGetError);
  R("qmoAudioPlayFromBuffer", qmoAudioPlayFromBuffer(0, 0, 0), qmoAudioGetError);
  R("qmoAudioPause", qmoAudioPause(), qmoAudioGetError);
  R("qmoAudioResume", qmoAudioResume(), qmoAudioGetError);
  R("qmoAudioSetInt", qmoAudioSetInt(0, 0), qmoAudioGetError);
  /* The register entry stands before its unregister entry, both with id 0 and a null function, so
     the second runs against whatever the first left. The other modules' pairs below keep the same
     order. */
  R("qmoAudioRegister", qmoAudioRegister(0, 0, 0), qmoAudioGetError);
  R("qmoAudioUnRegister", qmoAudioUnRegister(0, 0), qmoAudioGetError);
  R("qmoCompressionDecomp", qmoCompressionDecomp(0, 0, 0, 0, 0), qmoCompressionGetError);
  R("qmoCompressionDecompRead", qmoCompressionDecompRead(0, 0, 0), qmoCompressionGetError);
  R("qmoCompressionDecompFinal", qmoCompressionDecompFinal(0), qmoCompressionGetError);
  R("qmoConfigGetInt", qmoConfigGetInt(0, 0, 0), qmoConfigGetError);
  R("qmoConfigGetString", qmoConfigGetString(0, 0, 0), qmoConfigGetError);
  R("qmoConfigGetIntHash", qmoConfigGetIntHash(0, 0), qmoConfigGetError);
  R("qmoConfigGetStringHash", qmoConfigGetStringHash(0, 0), qmoConfigGetError);
  /* These three hash calls get a null context. A real one is opened and closed further down, by
     the qmoCryptoSha1Init entry. */
  R("qmoCryptoSha1", qmoCryptoSha1(0, 0, 0), qmoCryptoGetError);
  R("qmoCryptoSha1Update", qmoCryptoSha1Update(0, 0, 0), qmoCryptoGetError);
  R("qmoCryptoSha1Final", qmoCryptoSha1Final(0, 0), qmoCryptoGetError);
  R("qmoDebugSetInt", qmoDebugSetInt(0, 0), qmoDebugGetError);
  R("qmoDebugRegister", qmoDebugRegister(0, 0, 0), qmoDebugGetError);
  R("qmoDebugUnRegister", qmoDebugUnRegister(0, 0), qmoDebugGetError);
  R("qmoDeviceSetInt", qmoDeviceSetInt(0, 0), qmoDeviceGetError);
  R("qmoDeviceRegister", qmoDeviceRegister(0, 0, 0), qmoDeviceGetError);
  R("qmoDeviceUnRegister", qmoDeviceUnRegister(0, 0), qmoDeviceGetError);
  /* Takes no argument, so there is nothing to set to 0: the answer depends on the state of the run
     at this point alone. */
  R("qmoDeviceExecPushNext", qmoDeviceExecPushNext(), qmoDeviceGetError);
  R("qmoExtGet", qmoExtGet(0, 0, 0), qmoExtGetError);
  R("qmoExtGetHash", qmoExtGetHash(0, 0, 0), qmoExtGetError);
  /* Handle 0 is also what a failed qmoFileOpen answers, so the entries taking a file handle show
     what a program gets when it passes on a failed open unchecked. */
  R("qmoFileClose", qmoFileClose(0), qmoFileGetError);
  R("qmoFileFlush", qmoFileFlush(0), qmoFileGetError);
  R("qmoFileSeek", qmoFileSeek(0, 0, 0), qmoFileGetError);
  R("qmoFileDelete", qmoFileDelete(0), qmoFileGetError);
  R("qmoFileRename", qmoFileRename(0, 0), qmoFileGetError);
  R("qmoFileTruncate", qmoFileTruncate(0, 0), qmoFileGetError);
  R("qmoFileMakeDirectory", qmoFileMakeDirectory(0), qmoFileGetError);
  R("qmoFileDeleteDirectory", qmoFileDeleteDirectory(0), qmoFileGetError);
  R("qmoFileListNext", qmoFileListNext(0, 0, 0), qmoFileGetError);
  R("qmoFileListClose", qmoFileListClose(0), qmoFileGetError);
  R("qmoFileAddUserFileSys", qmoFileAddUserFileSys(0), qmoFileGetError);
  R("qmoFileRemoveUserFileSys", qmoFileRemoveUserFileSys(0), qmoFileGetError);
  R("qmoGLRegister", qmoGLRegister(0, 0, 0), qmoGLGetError);
  R("qmoGLUnRegister", qmoGLUnRegister(0, 0), qmoGLGetError);
  /* The qmoInet functions are paired with the socket module's getter. With another module's getter
     the line would show a slot that was neither cleared nor read for this call. */
  R("qmoInetAton", qmoInetAton(0, 0), qmoSocketGetError);
  R("qmoInetNtop", qmoInetNtop(0, 0, 0, 0), qmoSocketGetError);
  R("qmoInetPton", qmoInetPton(0, 0, 0), qmoSocketGetError);
  R("qmoInetLookup", qmoInetLookup(0, 0, 0, 0, 0, 0), qmoSocketGetError);
  R("qmoKeyboardUpdate", qmoKeyboardUpdate(), qmoKeyboardGetError);
  R("qmoKeyboardGetDisplayName", qmoKeyboardGetDisplayName(0, 0, 0), qmoKeyboardGetError);
  R("qmoKeyboardSetInt", qmoKeyboardSetInt(0, 0), qmoKeyboardGetError);
  R("qmoKeyboardRegister", qmoKeyboardRegister(0, 0, 0), qmoKeyboardGetError);
  R("qmoKeyboardUnRegister", qmoKeyboardUnRegister(0, 0), qmoKeyboardGetError);
  R("qmoMemorySetUserMemMgr", qmoMemorySetUserMemMgr(0), qmoMemoryGetError);
  R("qmoMemoryGetUserMemMgr", qmoMemoryGetUserMemMgr(0), qmoMemoryGetError);
  R("qmoMemoryHeapCreate", qmoMemoryHeapCreate(0), qmoMemoryGetError);
  /* Heap 0 has to outlive this entry, since the qmoMemoryHeapAddress entry near the end asks for
     that same heap. */
  R("qmoMemoryHeapDestroy", qmoMemoryHeapDestroy(QMO_MEMORY_HEAPS, 0), qmoMemoryGetError);
  R("qmoMemorySetInt", qmoMemorySetInt(0, 0), qmoMemoryGetError);
  R("qmoPointerUpdate", qmoPointerUpdate(), qmoPointerGetError);
  R("qmoPointerSetInt", qmoPointerSetInt(0, 0), qmoPointerGetError);
  R("qmoPointerRegister", qmoPointerRegister(0, 0, 0), qmoPointerGetError);
  R("qmoPointerUnRegister", qmoPointerUnRegister(0, 0), qmoPointerGetError);
  R("qmoSecureStorageGet", qmoSecureStorageGet(0, 0), qmoSecureStorageGetError);
  R("qmoSecureStoragePut", qmoSecureStoragePut(0, 0), qmoSecureStorageGetError);
  R("qmoSocketClose", qmoSocketClose(0), qmoSocketGetError);
  R("qmoSocketBind", qmoSocketBind(0, 0, 0), qmoSocketGetError);
  R("qmoSocketListen", qmoSocketListen(0, 0), qmoSocketGetError);
  R("qmoSocketConnect", qmoSocketConnect(0, 0, 0, 0), qmoSocketGetError);
  R("qmoSocketReadable", qmoSocketReadable(0, 0, 0), qmoSocketGetError);
  R("qmoSocketWritable", qmoSocketWritable(0, 0, 0), qmoSocketGetError);
  R("qmoSocketGetPeerName", qmoSocketGetPeerName(0, 0), qmoSocketGetError);
  R("qmoSocketGetLocalName", qmoSocketGetLocalName(0, 0), qmoSocketGetError);
  R("qmoSoundSetInt", qmoSoundSetInt(0, 0), qmoSoundGetError);
  /* The channel entries all name channel 0, and this one comes first, so stop, pause and resume
     act on whatever a play with no data left there. */
  R("qmoSoundChannelPlay", qmoSoundChannelPlay(0, 0, 0, 0, 0), qmoSoundGetError);
  R("qmoSoundChannelStop", qmoSoundChannelStop(0), qmoSoundGetError);
  R("qmoSoundChannelPause", qmoSoundChannelPause(0), qmoSoundGetError);
  R("qmoSoundChannelResume", qmoSoundChannelResume(0), qmoSoundGetError);
  R("qmoSoundChannelSetInt", qmoSoundChannelSetInt(0, 0, 0), qmoSoundGetError);
  R("qmoSoundChannelSetInt64", qmoSoundChannelSetInt64(0, 0, 0), qmoSoundGetError);
  R("qmoSoundChannelRegister", qmoSoundChannelRegister(0, 0, 0, 0), qmoSoundGetError);
  R("qmoSoundChannelUnRegister", qmoSoundChannelUnRegister(0, 0), qmoSoundGetError);
  R("qmoSurfaceSetup", qmoSurfaceSetup(0, 0, 0, 0), qmoSurfaceGetError);
  /* Comes straight after a setup with all zeros, so its answer can reflect that setup as well as
     the show itself. */
  R("qmoSurfaceShow", qmoSurfaceShow(), qmoSurfaceGetError);
  R("qmoSurfaceSetDisplayID", qmoSurfaceSetDisplayID(0), qmoSurfaceGetError);
  R("qmoSurfaceSetInt", qmoSurfaceSetInt(0, 0), qmoSurfaceGetError);
  R("qmoSurfaceRegister", qmoSurfaceRegister(0, 0, 0), qmoSurfaceGetError);
  R("qmoSurfaceUnRegister", qmoSurfaceUnRegister(0, 0), qmoSurfaceGetError);
  R("qmoTimerSetTimer", qmoTimerSetTimer(0, 0, 0), qmoTimerGetError);
  R("qmoTimerCancelTimer", qmoTimerCancelTimer(0, 0), qmoTimerGetError);
  R("qmoVibraVibrate", qmoVibraVibrate(0, 0), qmoVibraGetError);
  R("qmoVibraSetInt", qmoVibraSetInt(0, 0), qmoVibraGetError);
  R("qmoVideoPlay", qmoVideoPlay(0, 0, 0, 0, 0, 0), qmoVideoGetError);
  R("qmoVideoPlayFromBuffer", qmoVideoPlayFromBuffer(0, 0, 0, 0, 0, 0, 0), qmoVideoGetError);
  R("qmoVideoPause", qmoVideoPause(), qmoVideoGetError);
  R("qmoVideoResume", qmoVideoResume(), qmoVideoGetError);
  R("qmoVideoSetInt", qmoVideoSetInt(0, 0), qmoVideoGetError);
  R("qmoVideoRegister", qmoVideoRegister(0, 0, 0), qmoVideoGetError);
  R("qmoVideoUnRegister", qmoVideoUnRegister(0, 0), qmoVideoGetError);
  /* From here the answer is kept as uintptr_t, because a cast to int32_t could cut a valid 64-bit
     address such as 0x100000000 down to 0 and make it look like a failure. The first number
     printed is 1 for a failure and 0 for a success. The last argument uses the macro's own
     variable, answer, and runs after the line is written, so an error from giving back never shows
     in this entry's code. */
  N("qmoCryptoSha1Init", qmoCryptoSha1Init(), qmoCryptoGetError, qmoCryptoSha1Final((qmoSHA1*)answer, digest));
  /* The entry hands nothing back, and (void)0 fills the macro's last argument with a statement
     that does nothing. */
  N("qmoDeviceGetString", qmoDeviceGetString(0), qmoDeviceGetError, (void)0);
  /* The answer is cast back to the handle type for the close, which is skipped when the open
     answered 0. */
  N("qmoFileOpen", qmoFileOpen(0, 0), qmoFileGetError, qmoFileClose((qmoFile)answer));
  N("qmoFileOpenFromMemory", qmoFileOpenFromMemory(0, 0), qmoFileGetError, qmoFileClose((qmoFile)answer));
  N("qmoFileReadString", qmoFileReadString(0, 0, 0), qmoFileGetError, (void)0);
  N("qmoFileGetFileString", qmoFileGetFileString(0, 0, 0, 0), qmoFileGetError, (void)0);
  N("qmoFileListDirectory", qmoFileListDirectory(0), qmoFileGetError, qmoFileListClose((qmoFileList*)answer));
  N("qmoGLGetNativeWindow", qmoGLGetNativeWindow(), qmoGLGetError, (void)0);
  N("qmoInetNtoa", qmoInetNtoa(0, 0, 0), qmoSocketGetError, (void)0);
  N("qmoInetToString", qmoInetToString(0), qmoSocketGetError, (void)0);
  /* Should a request for 0 bytes still yield a block, the line shows 0 for failed and the block is
     freed. Should it yield null, the line shows 1 and nothing is freed. */
  N("qmoMalloc", qmoMalloc(0), qmoMemoryGetError, qmoFree((void*)answer));
  N("qmoRealloc", qmoRealloc(0, 0), qmoMemoryGetError, qmoFree((void*)answer));
  /* Blocks from the Base pair go back through qmoFreeBase, those from qmoMalloc and qmoRealloc
     through qmoFree. Keep each allocator with its own release when adding an entry. */
  N("qmoMallocBase", qmoMallocBase(0), qmoMemoryGetError, qmoFreeBase((void*)answer));
  N("qmoReallocBase", qmoReallocBase(0, 0), qmoMemoryGetError, qmoFreeBase((void*)answer));
  N("qmoMemoryHeapAddress", qmoMemoryHeapAddress(0), qmoMemoryGetError, (void)0);
  N("qmoSocketCreate", qmoSocketCreate(0, 0), qmoSocketGetError, qmoSocketClose((qmoSocketHandle)answer));
  /* An accepted connection would be a socket of its own, so it is closed here just as a created
     one is. */
  N("qmoSocketAccept", qmoSocketAccept(0, 0, 0, 0), qmoSocketGetError, qmoSocketClose((qmoSocketHandle)answer));
  N("qmoSocketGetString", qmoSocketGetString(0), qmoSocketGetError, (void)0);
  N("qmoSurfacePtr", qmoSurfacePtr(), qmoSurfaceGetError, (void)0);
  /* The result is 0 whatever the entries answered, so the printed lines carry the findings and the
     exit code tells just that the list was run to its end. */
  return 0;
}
