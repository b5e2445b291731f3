// The analytics extensions' client half: parameter tables from the hosted program's
// texts and records, and the calls to the stand-in's clients.
#include <memory>
#include <string>

#include "extensions/analytics/analytics_platform.h"
#include "extensions/kit/kit.h"
#include "platform/analytics/analytics.h"
#include "platform/kit/kit.h"

namespace {

namespace an = quillon::platform::analytics;
namespace kit = quillon::extkit;

// "k|v|k|v": n / 2 pairs, a last unpaired item dropped, a later key replacing an earlier
// one; none without a pair or for a text that is not UTF-8.
std::unique_ptr<an::Params> flurryParams(const char* text) {
  // Validity is checked on the whole text before it is split, so one bad byte drops all the
  // parameters and not just its own pair. Callers pass the result on as a plain pointer, null
  // meaning an event without parameters.
  if (text == nullptr || !quillon::platform::isValidUTF8(text)) return nullptr;
  std::vector<std::string> items;
  std::string item;
  // The terminator is treated as a last separator, so the final item is stored before the loop
  // ends. "a|1|b" gives the items a, 1 and b, and an empty text gives one empty item.
  for (const char* p = text;; ++p) {
    if (*p == '|' || *p == 0) {
      items.push_back(std::move(item));
      // The item was just moved from, which leaves its content unspecified, so it is cleared
      // before the next one is gathered.
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  // A lone item has no value: "a" and an empty text both end here, while "a|" goes on with the
  // pair of a and an empty value.
  if (items.size() < 2) return nullptr;
  auto params = std::make_unique<an::Params>();
  // Testing i + 1 keeps the read of the value inside the list: with a, 1, b the pass at 0 stores a
  // = 1, and at 2 the test 3 < 3 ends the loop. Assigning through the key makes "a|1|a|2" end as a
  // = 2.
  for (size_t i = 0; i + 1 < items.size(); i += 2) (*params)[items[i]] = items[i + 1];
  return params;
}

// count records, those with a null key or value skipped; none for a count below 1 or no array.
std::unique_ptr<an::Params> appEventParams(int32_t count, const zelFacebookAppEventsParam* records) {
  // A positive count must not exceed the records in the array, because the loop below reads that
  // many.
  if (count < 1 || records == nullptr) return nullptr;
  auto params = std::make_unique<an::Params>();
  for (int32_t i = 0; i < count; ++i)
    if (records[i].key != nullptr && records[i].value != nullptr) (*params)[records[i].key] = records[i].value;
  // When every record was skipped this is an empty table, not null.
  return params;
}

}  // namespace

extern "C" {

void FlurryStartSession_platform(const char* key) noexcept {
  // The lambda refers to this function's argument, so the work has to be finished when guarded
  // returns; the functions below rely on the same.
  kit::guarded("Flurry", "starting a session", [&] { an::FlurryClient::shared().startSession(key); });
}

int32_t FlurryLogEvent_platform(const char* name, const char* params, bool timed) noexcept {
  // A call that ends before the assignment below reports 0.
  int32_t status = 0;
  // The parameter table is a temporary destroyed at the end of this statement, so the client may
  // use the pointer only during logEvent.
  kit::guarded("Flurry", "logging an event", [&] { status = an::FlurryClient::shared().logEvent(name, flurryParams(params).get(), timed); });
  return status;
}

void FlurryEndTimedEvent_platform(const char* name, const char* params) noexcept {
  kit::guarded("Flurry", "ending a timed event", [&] { an::FlurryClient::shared().endTimedEvent(name, flurryParams(params).get()); });
}

void FlurryLogError_platform(const char* id, const char* message) noexcept {
  kit::guarded("Flurry", "logging an error", [&] { an::FlurryClient::shared().logError(id, message); });
}

void FlurrySetUserID_platform(const char* id) noexcept {
  kit::guarded("Flurry", "setting the user id", [&] { an::FlurryClient::shared().setUserID(id); });
}

void FlurrySetAge_platform(int32_t age) noexcept {
  kit::guarded("Flurry", "setting the age", [&] { an::FlurryClient::shared().setAge(age); });
}

void FlurryCountPageView_platform() noexcept {
  kit::guarded("Flurry", "counting a page view", [&] { an::FlurryClient::shared().logPageView(); });
}

void FlurrySetSessionReports_platform(bool onClose, bool enabled) noexcept {
  kit::guarded("Flurry", "setting session reports", [&] {
    // One function serves both settings; the one not selected keeps its value.
    if (onClose)
      an::FlurryClient::shared().setSessionReportsOnCloseEnabled(enabled);
    else
      an::FlurryClient::shared().setSessionReportsOnPauseEnabled(enabled);
  });
}

void* zelGAnalyticsStart_platform(const char* propertyId) noexcept {
  void* tracker = nullptr;
  kit::guarded("zelGAnalytics", "starting", [&] {
    an::GAClient& client = an::GAClient::shared();
    client.setDispatchInterval(5.0);
    // The caller gets the tracker as an opaque pointer. The tracking functions below do not take
    // it back but ask the client for its default tracker.
    tracker = client.trackerWithTrackingId(propertyId);
  });
  return tracker;
}

void zelGAnalyticsDispatch_platform() noexcept {
  kit::guarded("zelGAnalytics", "dispatching", [] { an::GAClient::shared().dispatch(); });
}

void zelGAnalyticsTrackEvent_platform(const char* category, const char* action, const char* label,
                                      int32_t value) noexcept {
  kit::guarded("zelGAnalytics", "tracking an event", [&] {
    an::GATracker* tracker = an::GAClient::shared().defaultTracker();
    if (tracker == nullptr) return;
    // The label is copied to a named string so that its address stays valid through the send. A
    // null label is sent as no label, which is kept apart from an empty one.
    const std::string labelText = label != nullptr ? label : "";
    tracker->send(an::GAClient::eventHit(category, action, label != nullptr ? &labelText : nullptr, double(value)));
  });
}

void zelGAnalyticsTrackPageView_platform(const char* screen) noexcept {
  kit::guarded("zelGAnalytics", "tracking a page view", [&] {
    an::GATracker* tracker = an::GAClient::shared().defaultTracker();
    if (tracker == nullptr) return;
    // The hit is built without a screen name, so the name has to be on the tracker before the
    // send.
    tracker->set("screenName", screen);
    tracker->send(an::GAClient::appViewHit());
  });
}

void zelFacebookAppEventsSetAppId_platform(const char* id) noexcept {
  kit::guarded("zelFacebookAppEvents", "setting the application id", [&] { an::FBAppEventsClient::shared().setAppID(id); });
}

void zelFacebookAppEventsActivate_platform() noexcept {
  kit::guarded("zelFacebookAppEvents", "activating", [] { an::FBAppEventsClient::shared().activateApp(); });
}

void zelFacebookAppEventsEnableLogging_platform() noexcept {
  kit::guarded("zelFacebookAppEvents", "enabling logging", [] { an::FBAppEventsClient::shared().setLoggingBehaviors({"app_events"}); });
}

void zelFacebookAppEventsFlush_platform() noexcept {
  kit::guarded("zelFacebookAppEvents", "flushing", [] { an::FBAppEventsClient::shared().flush(); });
}

void zelFacebookAppEventsPurchase_platform(double amount, const char* currency, int32_t count,
                                           const zelFacebookAppEventsParam* params) noexcept {
  kit::guarded("zelFacebookAppEvents", "logging a purchase", [&] {
    // A null currency becomes an empty text, while missing parameters stay null.
    an::FBAppEventsClient::shared().logPurchase(amount, currency != nullptr ? currency : "",
                                                appEventParams(count, params).get());
  });
}

void zelFacebookAppEventsEvent_platform(const char* name, const double* valueToSum, int32_t count,
                                        const zelFacebookAppEventsParam* params) noexcept {
  // valueToSum goes on as a pointer and is not read here, so it is left to the client to tell
  // whether there is a value.
  kit::guarded("zelFacebookAppEvents", "logging an event",
          [&] { an::FBAppEventsClient::shared().logEvent(name, valueToSum, appEventParams(count, params).get()); });
}

}  // extern "C"
