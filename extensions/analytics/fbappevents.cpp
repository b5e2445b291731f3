// The extension "zelFacebookAppEvents": every entry runs on the UI thread.
#include "extensions/analytics/analytics.h"
#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"

namespace {

namespace kit = quillon::extkit;

template <class T>
T* ptr(uint64_t word) noexcept {
  return reinterpret_cast<T*>(word);
}

uint64_t setDefaultAppId(uint64_t id) noexcept {
  if (id != 0) zelFacebookAppEventsSetAppId_platform(ptr<const char>(id));
  return 0;
}
uint64_t activateApp() noexcept {
  zelFacebookAppEventsActivate_platform();
  return 0;
}
uint64_t enableLogging() noexcept {
  zelFacebookAppEventsEnableLogging_platform();
  return 0;
}
uint64_t flush() noexcept {
  zelFacebookAppEventsFlush_platform();
  return 0;
}
uint64_t logPurchase(uint64_t amount, uint64_t currency, uint64_t count, uint64_t params) noexcept {
  if (amount != 0)
    zelFacebookAppEventsPurchase_platform(*ptr<const double>(amount), ptr<const char>(currency), int32_t(count),
                                          ptr<const zelFacebookAppEventsParam>(params));
  return 0;
}
uint64_t logEvent(uint64_t name, uint64_t count, uint64_t params) noexcept {
  if (name != 0)
    zelFacebookAppEventsEvent_platform(ptr<const char>(name), nullptr, int32_t(count),
                                       ptr<const zelFacebookAppEventsParam>(params));
  return 0;
}
uint64_t logEventValue(uint64_t name, uint64_t value, uint64_t count, uint64_t params) noexcept {
  if (name != 0 && value != 0)
    zelFacebookAppEventsEvent_platform(ptr<const char>(name), ptr<const double>(value), int32_t(count),
                                       ptr<const zelFacebookAppEventsParam>(params));
  return 0;
}

void SetDefaultAppId_wrap(const char* id) noexcept { kit::onUIThread(reinterpret_cast<void*>(&setDefaultAppId), kit::word(id)); }
void ActivateApp_wrap() noexcept { kit::onUIThread(reinterpret_cast<void*>(&activateApp)); }
void DeactivateApp_wrap() noexcept {}
void EnableLogging_wrap() noexcept { kit::onUIThread(reinterpret_cast<void*>(&enableLogging)); }
void Flush_wrap() noexcept { kit::onUIThread(reinterpret_cast<void*>(&flush)); }
void LogPurchase_wrap(const double* amount, const char* currency, int32_t count,
                      const zelFacebookAppEventsParam* params) noexcept {
  kit::onUIThread(reinterpret_cast<void*>(&logPurchase), kit::word(amount), kit::word(currency), uint32_t(count),
                  kit::word(params));
}
void LogEventWithParams_wrap(const char* name, int32_t count, const zelFacebookAppEventsParam* params) noexcept {
  kit::onUIThread(reinterpret_cast<void*>(&logEvent), kit::word(name), uint32_t(count), kit::word(params));
}
void LogEventWithParamsAndValueToSum_wrap(const char* name, const double* value, int32_t count,
                                          const zelFacebookAppEventsParam* params) noexcept {
  kit::onUIThread(reinterpret_cast<void*>(&logEventValue), kit::word(name), kit::word(value), uint32_t(count),
                  kit::word(params));
}

void* const kTable[ZEL_FB_APP_EVENTS_SLOTS] = {
    reinterpret_cast<void*>(&SetDefaultAppId_wrap),    reinterpret_cast<void*>(&ActivateApp_wrap),
    reinterpret_cast<void*>(&DeactivateApp_wrap),      reinterpret_cast<void*>(&EnableLogging_wrap),
    reinterpret_cast<void*>(&Flush_wrap),              reinterpret_cast<void*>(&LogPurchase_wrap),
    reinterpret_cast<void*>(&LogEventWithParams_wrap), reinterpret_cast<void*>(&LogEventWithParamsAndValueToSum_wrap),
};

qmoResult zelFacebookAppEventsInit() { return QMO_SUCCESS; }
void zelFacebookAppEventsTerminate() {}

}  // namespace

void zelFacebookAppEventsRegisterExt() noexcept {
  kit::registerTable("zelFacebookAppEvents", kTable, ZEL_FB_APP_EVENTS_SLOTS, &zelFacebookAppEventsInit,
                     &zelFacebookAppEventsTerminate);
}
