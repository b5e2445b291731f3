// The extension "zelGAnalytics": its error getters run on the calling thread, the rest
// on the UI thread.
#include "core/ny/ny.h"
#include "extensions/analytics/analytics.h"
#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

uint32_t hash() noexcept {
  static const uint32_t h = qmoNameHash("zelGAnalytics");
  return h;
}

const char* GetErrorString() noexcept { return nullptr; }
int32_t GetError() noexcept { return qmoEdkErrorGet(hash()); }

uint64_t start(uint64_t propertyId, uint64_t) noexcept {
  const char* id = reinterpret_cast<const char*>(propertyId);
  return id != nullptr ? reinterpret_cast<uint64_t>(zelGAnalyticsStart_platform(id)) : 0;
}
uint64_t stop() noexcept { return 0; }
// Both dispatches only ask the client to send now; neither waits for it.
uint64_t dispatch() noexcept {
  zelGAnalyticsDispatch_platform();
  return 0;
}
uint64_t dispatchSynchronous(uint64_t) noexcept { return dispatch(); }
// A hit is accepted whether or not the client has a tracker to send it through.
uint64_t trackEvent(uint64_t category, uint64_t action, uint64_t label, uint64_t value) noexcept {
  if (category == 0 || action == 0) return kit::fail(hash(), QMO_ERR_PARAM, uint64_t(0));
  zelGAnalyticsTrackEvent_platform(reinterpret_cast<const char*>(category), reinterpret_cast<const char*>(action),
                                   reinterpret_cast<const char*>(label), int32_t(value));
  return 1;
}
uint64_t trackPageView(uint64_t screen) noexcept {
  if (screen == 0) return kit::fail(hash(), QMO_ERR_PARAM, uint64_t(0));
  zelGAnalyticsTrackPageView_platform(reinterpret_cast<const char*>(screen));
  return 1;
}

void* Start_wrap(const char* propertyId, int32_t unused) noexcept {
  return reinterpret_cast<void*>(kit::onUIThread(reinterpret_cast<void*>(&start), kit::word(propertyId), uint32_t(unused)));
}
void Stop_wrap() noexcept { kit::onUIThread(reinterpret_cast<void*>(&stop)); }
uint8_t Dispatch_wrap() noexcept { return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&dispatch))); }
uint8_t DispatchSynchronous_wrap(int32_t seconds) noexcept {
  return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&dispatchSynchronous), uint32_t(seconds)));
}
uint8_t TrackEvent_wrap(const char* category, const char* action, const char* label, int32_t value) noexcept {
  return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&trackEvent), kit::word(category), kit::word(action),
                                 kit::word(label), uint32_t(value)));
}
uint8_t TrackPageView_wrap(const char* screen) noexcept {
  return uint8_t(kit::onUIThread(reinterpret_cast<void*>(&trackPageView), kit::word(screen)));
}

void* const kTable[ZEL_GANALYTICS_SLOTS] = {
    reinterpret_cast<void*>(&GetErrorString),           reinterpret_cast<void*>(&GetError),
    reinterpret_cast<void*>(&Start_wrap),               reinterpret_cast<void*>(&Stop_wrap),
    reinterpret_cast<void*>(&Dispatch_wrap),            reinterpret_cast<void*>(&DispatchSynchronous_wrap),
    reinterpret_cast<void*>(&TrackEvent_wrap),          reinterpret_cast<void*>(&TrackPageView_wrap),
};

}  // namespace

void zelGAnalyticsRegisterExt() noexcept {
  kit::registerTable("zelGAnalytics", kTable, ZEL_GANALYTICS_SLOTS, nullptr, nullptr);
}
