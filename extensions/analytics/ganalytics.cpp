// The extension "zelGAnalytics": its error getters run on the calling thread, the rest
// on the UI thread.
#include "extensions/analytics/analytics.h"
#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

constinit const kit::Name kName(ZEL_GANALYTICS_EXT_NAME, ZEL_GANALYTICS_EXT_HASH);

void* Start(const char* propertyId, int32_t) noexcept {
  return propertyId != nullptr ? zelGAnalyticsStart_platform(propertyId) : nullptr;
}
void Stop() noexcept {}
// Both dispatches only ask the client to send now; neither waits for it.
uint8_t Dispatch() noexcept {
  zelGAnalyticsDispatch_platform();
  return 0;
}
uint8_t DispatchSynchronous(int32_t) noexcept { return Dispatch(); }
// A hit is accepted whether or not the client has a tracker to send it through.
uint8_t TrackEvent(const char* category, const char* action, const char* label, int32_t value) noexcept {
  if (category == nullptr || action == nullptr) return kit::fail(kName.hash(), QMO_ERR_PARAM, uint8_t(0));
  zelGAnalyticsTrackEvent_platform(category, action, label, value);
  return 1;
}
uint8_t TrackPageView(const char* screen) noexcept {
  if (screen == nullptr) return kit::fail(kName.hash(), QMO_ERR_PARAM, uint8_t(0));
  zelGAnalyticsTrackPageView_platform(screen);
  return 1;
}

void* const kTable[ZEL_GANALYTICS_SLOTS] = {
    kit::entry(&kit::getErrorString), kit::entry(&kit::getError<kName>), kit::onUI<&Start>(),
    kit::onUI<&Stop>(),               kit::onUI<&Dispatch>(),            kit::onUI<&DispatchSynchronous>(),
    kit::onUI<&TrackEvent>(),         kit::onUI<&TrackPageView>(),
};

}  // namespace

void zelGAnalyticsRegisterExt() noexcept { kit::registerTable(kName, kTable, ZEL_GANALYTICS_SLOTS, nullptr, nullptr); }
