#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/seam/seams.h"

namespace {

// The calls into parts of the runtime that are not built yet. A step that builds
// one connects its seams and takes them off this list.
TEST(Seams, UnconnectedSeamsAreExactlyThese) {
  const std::vector<std::string> expected = {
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
      "qmoLibraryGetSymbol Library",
      "qmoSoundEnableAudioInput Sound",
      "qmoDeviceIdentifier_GetValue DeviceIdentifier",
      "qmoKeyboardGetAbstractGameKeyMapping Keyboard",
      "qmoSocketTick Socket",
      "qmoVideoTick Video",
      "qmoSoundTick Sound",
      "qmoGL_available GL",
      "qmoGLInitTLS GL",
      "qmoGLTermTLS GL",
      "qmoGLSuspendsWithApp GL",
      "qmoSoundSuspend Sound",
      "qmoSoundResume Sound",
      "qmoAudioSuspend Audio",
      "qmoAudioDoResume Audio",
      "qmoVideoSuspend Video",
      "qmoVideoDoResume Video",
      "qmoKeyboardClear Keyboard",
      "qmoDeviceYield_platform 17",
      "qmoSplashRedraw 17",
      "qmoShellStartLoaderThread 17",
      "PauseSoundAndAudio Sound",
      "ResumeSoundAndAudio Sound",
      "qmoPointerSetReleasedAll Pointer",
      "qmoKeyboardSetOrientation Keyboard",
      "qmoKeyboardOrientationDidChange Keyboard",
      "qmoSurfacePtr 14",
      "qmoSurfaceGetInt 14",
      "qmoSurfaceConvertRGB 14",
      "qmoDoneWithTempLoadScreen 14",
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
