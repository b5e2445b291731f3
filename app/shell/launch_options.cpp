// The launch items kept for the extensions and their getters.
#include "app/shell/shell.h"

namespace pf = quillon::platform;

// Holds the notifications kept for the extensions and hands them out as counted references, so an
// item already taken stays valid after it is released or replaced here.
qmoKeptItem<pf::LocalNotification> g_InitialLocalNotification;
qmoKeptItem<pf::Dictionary> g_InitialRemoteNotification;

std::shared_ptr<const pf::LocalNotification> qmoEdkAppGetInitialLocalNotification() noexcept {
  return g_InitialLocalNotification.get();
}

void qmoEdkAppReleaseInitialLocalNotification() noexcept { g_InitialLocalNotification.reset(); }

std::shared_ptr<const pf::Dictionary> qmoEdkAppGetInitialRemoteNotification() noexcept {
  return g_InitialRemoteNotification.get();
}

void qmoEdkAppReleaseInitialRemoteNotification() noexcept { g_InitialRemoteNotification.reset(); }

int32_t qmoEdkAppStartedWithNotification() noexcept { return g_qmoIPhoneGlobals.launchedByRemote.load() != 0 ? 1 : 0; }

// Returns the shell's own buffer, not a copy: a later registration changes the text behind the
// pointer.
const char* qmoEdkAppGetRemoteNotificationToken() noexcept { return g_DevicePushNotificationToken; }
