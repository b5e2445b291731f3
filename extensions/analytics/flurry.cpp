// The extension "Flurry": every entry calls the analytics client on the calling thread.
#include "extensions/analytics/analytics.h"
#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"

namespace {

// Adapts the program's analytics calls to the platform functions: an entry checks the pointers it
// needs, fixes the flags its variant stands for and forwards the call. A missing required text
// makes the call do nothing, or return 0 where there is a status to return. FlurryRegisterExt
// hands the kit the slot table together with the start and stop functions. Those two have nothing
// to do, since no state is kept here.
constinit const quillon::extkit::Name kName(QMO_FLURRY_EXT_NAME, QMO_FLURRY_EXT_HASH);

void StartSession(const char* key) noexcept {
  if (key != nullptr) FlurryStartSession_platform(key);
}
void EndSession() noexcept {}
int32_t LogEvent(const char* name) noexcept { return name != nullptr ? FlurryLogEvent_platform(name, nullptr, false) : 0; }
int32_t LogEventTimed(const char* name) noexcept {
  return name != nullptr ? FlurryLogEvent_platform(name, nullptr, true) : 0;
}
// Only the name is required. A null params goes on as it is and becomes an event without
// parameters in the platform half.
int32_t LogEventParams(const char* name, const char* params) noexcept {
  return name != nullptr ? FlurryLogEvent_platform(name, params, false) : 0;
}
int32_t LogEventParamsTimed(const char* name, const char* params) noexcept {
  return name != nullptr ? FlurryLogEvent_platform(name, params, true) : 0;
}
void EndTimedEvent(const char* name, const char* params) noexcept {
  if (name != nullptr) FlurryEndTimedEvent_platform(name, params);
}
void LogError(const char* id, const char* message) noexcept {
  if (id != nullptr && message != nullptr) FlurryLogError_platform(id, message);
}
void SetUserID(const char* id) noexcept {
  if (id != nullptr) FlurrySetUserID_platform(id);
}
void SetAge(int32_t age) noexcept { FlurrySetAge_platform(age); }
void CountPageView() noexcept { FlurryCountPageView_platform(); }
// Only the exact value 1 enables the reports; 0 and 2 both disable them. The leading true selects
// the on-close setting, false the on-pause one.
void SetSessionReportsOnCloseEnabled(uint8_t on) noexcept { FlurrySetSessionReports_platform(true, on == 1); }
void SetSessionReportsOnPauseEnabled(uint8_t on) noexcept { FlurrySetSessionReports_platform(false, on == 1); }

// The pointers lose their types here, so an entry is known only by its position: inserting or
// reordering one shifts the slots after it.
void* const kTable[FLURRY_SLOTS] = {
    quillon::extkit::entry(&StartSession),        quillon::extkit::entry(&EndSession),
    quillon::extkit::entry(&LogEvent),            quillon::extkit::entry(&LogEventTimed),
    quillon::extkit::entry(&LogEventParams),      quillon::extkit::entry(&LogEventParamsTimed),
    quillon::extkit::entry(&EndTimedEvent),       quillon::extkit::entry(&LogError),
    quillon::extkit::entry(&SetUserID),           quillon::extkit::entry(&SetAge),
    quillon::extkit::entry(&CountPageView),       quillon::extkit::entry(&SetSessionReportsOnCloseEnabled),
    quillon::extkit::entry(&SetSessionReportsOnPauseEnabled),
};

qmoResult FlurryInit() { return QMO_SUCCESS; }
void FlurryTerminate() {}

}  // namespace

void FlurryRegisterExt() noexcept {
  quillon::extkit::registerTable(kName, kTable, FLURRY_SLOTS, &FlurryInit, &FlurryTerminate);
}
