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
      "qmoContactsRegisterExt Contacts",
      "qmoDeviceIdentifierRegisterExt DeviceIdentifier",
      "qmoSoundRecordRegisterExt SoundRecord",
      "qmoCompassRegisterExt Compass",
      "qmoClipboardRegisterExt Clipboard",
      "qmoOSExecRegisterExt OSExec",
      "qmoIOSBackgroundAudioRegisterExt BackgroundAudio",
      "qmoEMailRegisterExt EMail",
      "qmoLocationRegisterExt Location",
      "qmoLibraryGetSymbol Library",
      "qmoSoundEnableAudioInput Sound",
      "qmoDeviceIdentifier_GetValue DeviceIdentifier",
      "qmoKeyboardGetAbstractGameKeyMapping Keyboard",
      "qmoSoundTick Sound",
      "qmoGL_available GL",
      "qmoGLInitTLS GL",
      "qmoGLTermTLS GL",
      "qmoGLSuspendsWithApp GL",
      "qmoGLIsStarted GL",
      "qmoGL_end_real GL",
      "qmoSoundSuspend Sound",
      "qmoSoundResume Sound",
      "qmoAudioSuspend Audio",
      "qmoAudioDoResume Audio",
      "qmoVideoSuspend Video",
      "qmoVideoDoResume Video",
      "qmoKeyboardClear Keyboard",
      "PauseSoundAndAudio Sound",
      "ResumeSoundAndAudio Sound",
      "qmoKeyboardSetKeyState Keyboard",
      "qmoKeyboardSetOrientation Keyboard",
      "qmoKeyboardOrientationDidChange Keyboard",
      "qmoSoundStop Sound",
      "qmoSoundRecordStop Sound",
      "qmoKeyboardUpdate Keyboard",
      "qmoAccelerometerSetOrientation Accelerometer",
  };
  std::vector<std::string> actual;
  for (const auto& s : quillon::unconnectedSeams()) actual.push_back(std::string(s.name) + " " + s.connectedBy);
  EXPECT_EQ(actual, expected);
}

}  // namespace
