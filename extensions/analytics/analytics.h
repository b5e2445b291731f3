// The analytics extensions: "Flurry" (sessions, events, errors, user facts, page views;
// called on the calling thread), "zelGAnalytics" (event and screen hits through one
// tracker) and "zelFacebookAppEvents" (app events), the last two on the UI thread. None
// queues a callback. A null name, amount or identifier makes no client call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon/analytics_numbers.h"

// The record zelFacebookAppEventsParam is the SDK's.

inline constexpr int32_t FLURRY_SLOTS = 13;
inline constexpr int32_t ZEL_GANALYTICS_SLOTS = 8;
inline constexpr int32_t ZEL_FB_APP_EVENTS_SLOTS = 8;

extern "C" {
void FlurryRegisterExt() noexcept;
void zelGAnalyticsRegisterExt() noexcept;
void zelFacebookAppEventsRegisterExt() noexcept;
}
