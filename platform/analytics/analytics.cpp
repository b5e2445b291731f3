// The recording analytics clients.
#include "platform/analytics/analytics.h"

#include <cstdio>

#include "platform/log/log.h"

namespace quillon::platform::analytics {
namespace {

// Formats each client call as one line of text and hands it to a CallLog, which logs it and then
// stores it. A GATracker has no log of its own and writes to that of the shared GAClient. Clients
// and trackers guard their settings with a mutex separate from the one inside CallLog, and no
// method here holds both at once.
std::string number(double v) {
  char text[40];
  // %g keeps six significant digits and drops trailing zeros: 0.50 gives "0.5" and 1234567 gives
  // "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::string formatParams(const Params* params) {
  if (params == nullptr) return "none";
  std::string out = "{";
  // The size is 1 while only the brace is there, so the first pair gets no comma. Pairs come out
  // sorted by key, and an empty table gives "{}", which differs from the "none" of a null one.
  for (const auto& [k, v] : *params) out += (out.size() > 1 ? "," : "") + k + "=" + v;
  return out + "}";
}

void CallLog::add(std::string line) {
  // Logged before the lock is taken, so the mutex covers only the vector. With two threads adding,
  // the log and lines_ may therefore differ in order.
  logWrite(("analytics: " + line).c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CallLog::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made while the lock is still held, so the caller can walk it while other threads
  // add lines.
  return lines_;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

FlurryClient& FlurryClient::shared() noexcept {
  static FlurryClient client;
  return client;
}

void FlurryClient::startSession(const std::string& apiKey) { calls_.add("Flurry startSession " + apiKey); }

int32_t FlurryClient::logEvent(const std::string& name, const Params* params, bool timed) {
  calls_.add("Flurry logEvent " + name + " " + formatParams(params) + (timed ? " timed" : ""));
  // Taken only after the line is recorded; the status is just the answer and does not decide
  // whether the event is recorded.
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void FlurryClient::endTimedEvent(const std::string& name, const Params* params) {
  calls_.add("Flurry endTimedEvent " + name + " " + formatParams(params));
}

void FlurryClient::logError(const std::string& id, const std::string& message) {
  calls_.add("Flurry logError " + id + " " + message);
}

void FlurryClient::setUserID(const std::string& id) { calls_.add("Flurry setUserID " + id); }
void FlurryClient::setAge(int32_t age) { calls_.add("Flurry setAge " + std::to_string(age)); }
void FlurryClient::logPageView() { calls_.add("Flurry logPageView"); }
void FlurryClient::setSessionReportsOnCloseEnabled(bool on) {
  calls_.add(std::string("Flurry sessionReportsOnClose ") + (on ? "on" : "off"));
}
void FlurryClient::setSessionReportsOnPauseEnabled(bool on) {
  calls_.add(std::string("Flurry sessionReportsOnPause ") + (on ? "on" : "off"));
}

void FlurryClient::setEventStatus(int32_t status) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

void FlurryClient::reset() {
  setEventStatus(0);
  calls_.clear();
}

void GATracker::set(const std::string& field, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  fields_[field] = value;
}

void GATracker::send(const Hit& hit) {
  Hit all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock so that merging and recording can run without it.
    all = fields_;
  }
  // The hit's fields win over the tracker's, for this send only: with "page" set to A and a hit
  // giving B, B is sent, and the next hit without "page" sends A again.
  for (const auto& [k, v] : hit) all[k] = v;
  GAClient::shared().calls().add("GA send " + id_ + " " + formatParams(&all));
}

GAClient& GAClient::shared() noexcept {
  static GAClient client;
  return client;
}

void GAClient::setDispatchInterval(double seconds) { calls_.add("GA dispatchInterval " + number(seconds)); }

GATracker* GAClient::trackerWithTrackingId(const std::string& id) {
  // Recorded before the refusal is looked at, so a refused request leaves a line too.
  calls_.add("GA tracker " + id);
  std::lock_guard<std::mutex> lock(mutex_);
  if (refuse_) return nullptr;
  trackers_.push_back(std::make_unique<GATracker>(id));
  // The pointer is to the tracker itself, not to its slot in the vector, so it stays valid when
  // trackers_ grows. Asking twice for one id makes two trackers.
  if (default_ == nullptr) default_ = trackers_.back().get();
  return trackers_.back().get();
}

GATracker* GAClient::defaultTracker() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return default_;
}

void GAClient::dispatch() { calls_.add("GA dispatch"); }

Hit GAClient::eventHit(const std::string& category, const std::string& action, const std::string* label, double value) {
  Hit hit{{"hitType", "event"}, {"category", category}, {"action", action}, {"value", number(value)}};
  // A null label leaves the field out, while an empty one is kept and prints as "label=".
  if (label != nullptr) hit["label"] = *label;
  return hit;
}

Hit GAClient::appViewHit() { return {{"hitType", "appview"}}; }

void GAClient::refuseTrackers(bool refuse) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

void GAClient::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = false;
    // Cleared together with the trackers, one of which it points to; the next tracker made becomes
    // the default. Pointers handed out earlier must not be used after this.
    default_ = nullptr;
    trackers_.clear();
  }
  calls_.clear();
}

FBAppEventsClient& FBAppEventsClient::shared() noexcept {
  static FBAppEventsClient client;
  return client;
}

void FBAppEventsClient::setAppID(const std::string& id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appID_ = id;
  }
  calls_.add("FB appID " + id);
}

void FBAppEventsClient::activateApp() { calls_.add("FB activateApp"); }

void FBAppEventsClient::setLoggingBehaviors(std::set<std::string> behaviors) {
  std::string line = "FB loggingBehaviors";
  // Built before the set is moved away below. A set is sorted, so the line does not depend on the
  // order of insertion.
  for (const auto& b : behaviors) line += " " + b;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviors_ = std::move(behaviors);
  }
  calls_.add(std::move(line));
}

void FBAppEventsClient::flush() { calls_.add("FB flush"); }

void FBAppEventsClient::logPurchase(double amount, const std::string& currency, const Params* params) {
  calls_.add("FB purchase " + number(amount) + " \"" + currency + "\" " + formatParams(params));
}

void FBAppEventsClient::logEvent(const std::string& name, const double* valueToSum, const Params* params) {
  // A missing value prints as "-", which keeps it apart from a value of zero, printed as "0".
  calls_.add("FB event " + name + " " + (valueToSum != nullptr ? number(*valueToSum) : "-") + " " +
             formatParams(params));
}

std::string FBAppEventsClient::appID() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appID_;
}

std::set<std::string> FBAppEventsClient::loggingBehaviors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return behaviors_;
}

void FBAppEventsClient::reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appID_.clear();
    behaviors_.clear();
  }
  calls_.clear();
}

}  // namespace quillon::platform::analytics
