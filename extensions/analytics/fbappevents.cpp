// The extension "zelFacebookAppEvents": every entry runs on the UI thread.
#include "extensions/analytics/analytics.h"
#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

// constinit has the name ready before dynamic initialisers run, so registration does not depend on
// their order.
constinit const kit::Name kName(ZEL_FB_APP_EVENTS_EXT_NAME, ZEL_FB_APP_EVENTS_EXT_HASH);

void SetDefaultAppId(const char* id) noexcept {
  if (id != nullptr) zelFacebookAppEventsSetAppId_platform(id);
}
// Does nothing, but keeps its slot in kTable callable.
void DeactivateApp() noexcept {}
// The amount comes by pointer, so a missing amount differs from 0.0, which is still sent. The
// other arguments pass through unchecked.
void LogPurchase(const double* amount, const char* currency, int32_t count,
                 const zelFacebookAppEventsParam* params) noexcept {
  if (amount != nullptr) zelFacebookAppEventsPurchase_platform(*amount, currency, count, params);
}
void LogEventWithParams(const char* name, int32_t count, const zelFacebookAppEventsParam* params) noexcept {
  // The null value tells the client half that the event has no sum, which differs from a sum of
  // 0.0.
  if (name != nullptr) zelFacebookAppEventsEvent_platform(name, nullptr, count, params);
}
void LogEventWithParamsAndValueToSum(const char* name, const double* value, int32_t count,
                                     const zelFacebookAppEventsParam* params) noexcept {
  if (name != nullptr && value != nullptr) zelFacebookAppEventsEvent_platform(name, value, count, params);
}

// Entries carry no name or signature, so their position is the contract with callers: reordering
// would call the wrong function. DeactivateApp has no work and skips the hop to the UI thread.
void* const kTable[ZEL_FB_APP_EVENTS_SLOTS] = {
    kit::onUI<&SetDefaultAppId>(),
    kit::onUI<&zelFacebookAppEventsActivate_platform>(),
    kit::entry(&DeactivateApp),
    kit::onUI<&zelFacebookAppEventsEnableLogging_platform>(),
    kit::onUI<&zelFacebookAppEventsFlush_platform>(),
    kit::onUI<&LogPurchase>(),
    kit::onUI<&LogEventWithParams>(),
    kit::onUI<&LogEventWithParamsAndValueToSum>(),
};

// No state to set up or release; the pair fills the two hooks registerTable() takes.
qmoResult zelFacebookAppEventsInit() { return QMO_SUCCESS; }
void zelFacebookAppEventsTerminate() {}

}  // namespace

void zelFacebookAppEventsRegisterExt() noexcept {
  kit::registerTable(kName, kTable, ZEL_FB_APP_EVENTS_SLOTS, &zelFacebookAppEventsInit,
                     &zelFacebookAppEventsTerminate);
}
