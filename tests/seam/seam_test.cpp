// The list of seams not yet connected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/seam/seams.h"

namespace {

// The calls into parts of the runtime that are not built yet. A step that builds
// one connects its seams and takes them off this list.
TEST(Seams, UnconnectedSeamsAreExactlyThese) {
  const std::vector<std::string> expected = {
      "qmoLibraryRegisterExt Library",
      "qmoCameraRegisterExt Camera",
      "qmoContactsRegisterExt Contacts",
      "qmoDeviceIdentifierRegisterExt DeviceIdentifier",
      "qmoCompassRegisterExt Compass",
      "qmoClipboardRegisterExt Clipboard",
      "qmoOSExecRegisterExt OSExec",
      "qmoCameraCaptureRegisterExt CameraCapture",
      "qmoEMailRegisterExt EMail",
      "qmoImagePickerRegisterExt ImagePicker",
      "qmoLocationRegisterExt Location",
      "qmoLibraryGetSymbol Library",
      "qmoDeviceIdentifier_GetValue DeviceIdentifier",
      "qmoKeyboardGetAbstractGameKeyMapping Keyboard",
      "qmoGL_available GL",
      "qmoGLInitTLS GL",
      "qmoGLTermTLS GL",
      "qmoGLSuspendsWithApp GL",
      "qmoGLIsStarted GL",
      "qmoGL_end_real GL",
      "qmoAudioSuspend Audio",
      "qmoAudioDoResume Audio",
      "qmoVideoSuspend Video",
      "qmoVideoDoResume Video",
      "qmoKeyboardClear Keyboard",
      "qmoAudioBeginInterrupt Audio",
      "qmoAudioEndInterrupt Audio",
      "qmoKeyboardSetKeyState Keyboard",
      "qmoKeyboardSetOrientation Keyboard",
      "qmoKeyboardOrientationDidChange Keyboard",
      "qmoKeyboardUpdate Keyboard",
      "qmoAccelerometerSetOrientation Accelerometer",
  };
  std::vector<std::string> actual;
  for (const auto& s : quillon::unconnectedSeams()) actual.push_back(std::string(s.name) + " " + s.connectedBy);
  EXPECT_EQ(actual, expected);
}

}  // namespace
