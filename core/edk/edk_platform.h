// The extension kit's iOS side: the shell's objects that the extensions reach, as the
// shell hands them down at launch.
#pragma once

#include <memory>

#include "core/edk/edk.h"
#include "platform/app/app.h"

extern "C" {

// The delegate's window and views (UI thread objects). A member left null, or no
// table at all, answers null.
struct qmoEdkShell {
  quillon::platform::UIViewController* (*viewController)() noexcept;
  quillon::platform::UIWindow* (*window)() noexcept;
  quillon::platform::UIView* (*view)() noexcept;
};
// The table lives as long as the process (null: none).
void qmoEdkSetShell_platform(const qmoEdkShell* shell) noexcept;

// The dynamic-library extension's symbol lookup, defined by that extension.
void* qmoLibraryGetSymbol(void* library, const char* symbol) noexcept;

// Defined by the sound module: one more user of audio input; the audio session allows
// input from now on.
void qmoSoundEnableAudioInput() noexcept;

}  // extern "C"

// What the application was launched with, kept by the shell for the extensions, which
// take it from an application thread (defined by the shell).
std::shared_ptr<const quillon::platform::LocalNotification> qmoEdkAppGetInitialLocalNotification() noexcept;
void qmoEdkAppReleaseInitialLocalNotification() noexcept;
std::shared_ptr<const quillon::platform::Dictionary> qmoEdkAppGetInitialRemoteNotification() noexcept;
void qmoEdkAppReleaseInitialRemoteNotification() noexcept;
int32_t qmoEdkAppStartedWithNotification() noexcept;
// The push device token as text (at most 72 bytes with its terminator), empty before one arrived.
const char* qmoEdkAppGetRemoteNotificationToken() noexcept;
