#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/seam/seams.h"

namespace {

// The calls into parts of the runtime that are not built yet. A step that builds
// one connects its seams and takes them off this list.
TEST(Seams, UnconnectedSeamsAreExactlyThese) {
  const std::vector<std::string> expected = {
      "qmoCallbacksRegister 12",
      "qmoCallbacksUnRegister 12",
      "qmoCallbacksUnRegisterDevice 12",
      "qmoTimerInit_platform 12",
      "qmoTimerGetMs_internal 12",
      "qmoCallbacksInvoke 12",
      "qmoCallbacksRegisterThread 12",
      "qmoCallbacksEnqueue 12",
      "qmoCallbacksUnRegisterThread 12",
      "qmoCallbacksIsRegistered 12",
      "qmoCallbacksNotifyEvent 12",
      "qmoDeviceNotifyEvent 12",
      "qmoDeviceSleepAndSuspend 12",
      "qmoTimerInitTLS 12",
      "qmoTimerTermTLS 12",
      "qmoDeviceCheckQuitRequest 12",
      "qmoDeviceRequestQuit 12",
      "qmoDebugHeapRegisterExt 15",
      "qmoHighResTimerRegisterExt 15",
      "qmoOSReadStringRegisterExt 16",
      "qmoTestRegisterExt 18",
      "qmoLibraryRegisterExt Library",
      "qmoCameraRegisterExt Camera",
      "qmoContactsRegisterExt Contacts",
      "qmoDeviceIdentifierRegisterExt DeviceIdentifier",
      "qmoSoundRecordRegisterExt SoundRecord",
      "qmoCompassRegisterExt Compass",
      "qmoClipboardRegisterExt Clipboard",
      "qmoOSExecRegisterExt OSExec",
      "qmoIOSBackgroundAudioRegisterExt BackgroundAudio",
      "qmoCameraCaptureRegisterExt CameraCapture",
      "qmoEMailRegisterExt EMail",
      "qmoSocketOptRegisterExt Socket",
      "qmoImagePickerRegisterExt ImagePicker",
      "qmoLocationRegisterExt Location",
      "qmoDeviceIdentifier_GetValue DeviceIdentifier",
      "qmoKeyboardGetAbstractGameKeyMapping Keyboard",
      "qmoSocketTick Socket",
      "qmoVideoTick Video",
      "qmoSoundTick Sound",
      "qmoGL_available GL",
      "qmoGLInitTLS GL",
      "qmoGLTermTLS GL",
      "qmoDeviceGetUserOrientation 14",
      "qmoConfigGetScreenSize_platform 14",
      "qmoDeviceGetDisplayScaleFactor 14",
      "qmoSurfacePtr 14",
      "qmoSurfaceGetInt 14",
      "qmoSurfaceConvertRGB 14",
      "qmoDebugDisplayError_platform 16",
      "qmoExecExit 17",
      "qmoIPhoneTerminating 17",
      "qmoIPhoneTakeMemoryWarning 17",
      "qmoIPhoneGetOSVersion 17",
      "qmoIPhoneGetProximityFlag 17",
      "qmoSplashNotifyNectryApp 17",
  };
  std::vector<std::string> actual;
  for (const auto& s : quillon::unconnectedSeams()) actual.push_back(std::string(s.name) + " " + s.connectedBy);
  EXPECT_EQ(actual, expected);
}

}  // namespace
