// The analytics extensions' client half: the parameter tables and the clients' calls.
#pragma once

#include <cstdint>

#include "extensions/analytics/analytics.h"

extern "C" {
// Flurry, on the calling thread. Texts are never null here.
void FlurryStartSession_platform(const char* key) noexcept;
// params: the "k|v|k|v" text or null. Answers the client's status.
int32_t FlurryLogEvent_platform(const char* name, const char* params, bool timed) noexcept;
void FlurryEndTimedEvent_platform(const char* name, const char* params) noexcept;
void FlurryLogError_platform(const char* id, const char* message) noexcept;
void FlurrySetUserID_platform(const char* id) noexcept;
void FlurrySetAge_platform(int32_t age) noexcept;
void FlurryCountPageView_platform() noexcept;
void FlurrySetSessionReports_platform(bool onClose, bool enabled) noexcept;

// Google Analytics, on the UI thread.
void* zelGAnalyticsStart_platform(const char* propertyId) noexcept;
// Asks the client to dispatch its queued hits now, without waiting for them to leave.
void zelGAnalyticsDispatch_platform() noexcept;
// Sent through the client's default tracker; without one nothing is sent.
void zelGAnalyticsTrackEvent_platform(const char* category, const char* action, const char* label,
                                      int32_t value) noexcept;
void zelGAnalyticsTrackPageView_platform(const char* screen) noexcept;

// Facebook app events, on the UI thread.
void zelFacebookAppEventsSetAppId_platform(const char* id) noexcept;
void zelFacebookAppEventsActivate_platform() noexcept;
void zelFacebookAppEventsEnableLogging_platform() noexcept;
void zelFacebookAppEventsFlush_platform() noexcept;
void zelFacebookAppEventsPurchase_platform(double amount, const char* currency, int32_t count,
                                           const zelFacebookAppEventsParam* params) noexcept;
void zelFacebookAppEventsEvent_platform(const char* name, const double* valueToSum, int32_t count,
                                        const zelFacebookAppEventsParam* params) noexcept;
}
