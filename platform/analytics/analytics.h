// The analytics clients of the platform stand-in: Flurry, Google Analytics and the
// newer Facebook client's app events. Each records every call it gets as one line of
// text, in order, and writes it to the system log ("analytics: <line>"); tests read and
// clear the lines and set what a client answers. Every member may be called from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillon::platform::analytics {

using Params = std::map<std::string, std::string>;

// "{k=v,k2=v2}", or "none" for no table.
std::string formatParams(const Params* params);

class CallLog {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class FlurryClient {
 public:
  static FlurryClient& shared() noexcept;
  void startSession(const std::string& apiKey);
  // The event-recording status is whatever a test set (0 unless set).
  int32_t logEvent(const std::string& name, const Params* params, bool timed);
  void endTimedEvent(const std::string& name, const Params* params);
  void logError(const std::string& id, const std::string& message);
  void setUserID(const std::string& id);
  void setAge(int32_t age);
  void logPageView();
  void setSessionReportsOnCloseEnabled(bool on);
  void setSessionReportsOnPauseEnabled(bool on);

  void setEventStatus(int32_t status) noexcept;
  CallLog& calls() noexcept { return calls_; }
  void reset();

 private:
  std::mutex mutex_;
  int32_t status_ = 0;
  CallLog calls_;
};

// A Google Analytics hit: its fields by name.
using Hit = std::map<std::string, std::string>;

class GATracker {
 public:
  explicit GATracker(std::string id) : id_(std::move(id)) {}
  const std::string& trackingId() const noexcept { return id_; }
  void set(const std::string& field, const std::string& value);
  void send(const Hit& hit);

 private:
  std::string id_;
  std::mutex mutex_;
  Hit fields_;
};

class GAClient {
 public:
  static GAClient& shared() noexcept;
  void setDispatchInterval(double seconds);
  // A new tracker for the property; the first becomes the default tracker. Null while a
  // test makes the client refuse.
  GATracker* trackerWithTrackingId(const std::string& id);
  GATracker* defaultTracker() noexcept;
  void dispatch();
  static Hit eventHit(const std::string& category, const std::string& action, const std::string* label, double value);
  static Hit appViewHit();

  void refuseTrackers(bool refuse) noexcept;
  CallLog& calls() noexcept { return calls_; }
  void reset();

 private:
  std::mutex mutex_;
  bool refuse_ = false;
  std::vector<std::unique_ptr<GATracker>> trackers_;  // live until reset
  GATracker* default_ = nullptr;
  CallLog calls_;
};

class FBAppEventsClient {
 public:
  static FBAppEventsClient& shared() noexcept;
  void setAppID(const std::string& id);
  void activateApp();
  void setLoggingBehaviors(std::set<std::string> behaviors);
  void flush();
  void logPurchase(double amount, const std::string& currency, const Params* params);
  void logEvent(const std::string& name, const double* valueToSum, const Params* params);

  std::string appID() const;
  std::set<std::string> loggingBehaviors() const;
  CallLog& calls() noexcept { return calls_; }
  void reset();

 private:
  mutable std::mutex mutex_;
  std::string appID_;
  std::set<std::string> behaviors_;
  CallLog calls_;
};

}  // namespace quillon::platform::analytics
