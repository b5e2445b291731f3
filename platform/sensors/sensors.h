// The sensors of the platform stand-in: the motion manager's accelerometer and the
// location manager's fixes, headings and authorisation. Nothing measures here: tests
// and scripts feed samples, which are delivered on the UI loop to every manager that
// is taking them. Managers may be made, started and stopped on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace quillon::platform {

struct CMAcceleration {
  double x;  // in g
  double y;
  double z;
};

class CMMotionManager {
 public:
  using Handler = std::function<void(const CMAcceleration&)>;
  CMMotionManager() = default;
  ~CMMotionManager();
  CMMotionManager(const CMMotionManager&) = delete;
  CMMotionManager& operator=(const CMMotionManager&) = delete;

  double accelerometerUpdateInterval() const noexcept { return interval_.load(); }
  void setAccelerometerUpdateInterval(double seconds) noexcept { interval_.store(seconds); }
  bool isAccelerometerAvailable() const noexcept { return true; }
  bool isAccelerometerActive() const noexcept;
  // The stand-in's operation queue is the UI loop.
  void startAccelerometerUpdatesWithHandler(Handler handler);
  void stopAccelerometerUpdates() noexcept;
  void stopDeviceMotionUpdates() noexcept {}

 private:
  std::atomic<double> interval_{0.0};
};

// Authorisation states, as the location manager reports them.
enum : int32_t {
  kCLAuthorizationNotDetermined = 0,
  kCLAuthorizationRestricted = 1,
  kCLAuthorizationDenied = 2,
  kCLAuthorizationAlways = 3,
  kCLAuthorizationWhenInUse = 4,
};
inline constexpr double kCLDistanceFilterNone = -1.0;
inline constexpr double kCLHeadingFilterNone = -1.0;
inline constexpr double kCLAccuracyBestForNavigation = -2.0;
inline constexpr double kCLAccuracyBest = -1.0;

struct CLLocation {
  double timestamp;  // seconds since 1970
  double latitude;
  double longitude;
  double altitude;
  double horizontalAccuracy;
  double verticalAccuracy;
  double speed;   // metres per second, -1 when unknown
  double course;  // degrees, -1 when unknown
};

struct CLHeading {
  double x;  // raw magnetometer values
  double y;
  double z;
  double magneticHeading;  // degrees
};

class CLLocationManager;

class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  virtual void locationManagerDidUpdateToLocationFromLocation(CLLocationManager&, const CLLocation& /*to*/,
                                                              const CLLocation& /*from*/) {}
  virtual void locationManagerDidUpdateHeading(CLLocationManager&, const CLHeading&) {}
  virtual void locationManagerDidFailWithError(CLLocationManager&, int32_t /*code*/) {}
};

class CLLocationManager {
 public:
  CLLocationManager();
  ~CLLocationManager();
  CLLocationManager(const CLLocationManager&) = delete;
  CLLocationManager& operator=(const CLLocationManager&) = delete;

  static int32_t authorizationStatus() noexcept;
  static bool headingAvailable() noexcept;
  // Logged; the answer comes from the feed (locationSetAuthorization).
  void requestAlwaysAuthorization() noexcept;
  void requestWhenInUseAuthorization() noexcept;

  void setDelegate(CLLocationManagerDelegate* delegate) noexcept { delegate_.store(delegate); }
  CLLocationManagerDelegate* delegate() const noexcept { return delegate_.load(); }
  double distanceFilter() const noexcept { return distanceFilter_.load(); }
  void setDistanceFilter(double metres) noexcept { distanceFilter_.store(metres); }
  double desiredAccuracy() const noexcept { return desiredAccuracy_.load(); }
  void setDesiredAccuracy(double metres) noexcept { desiredAccuracy_.store(metres); }
  double headingFilter() const noexcept { return headingFilter_.load(); }
  void setHeadingFilter(double degrees) noexcept { headingFilter_.store(degrees); }

  void startUpdatingLocation() noexcept { location_.store(true); }
  void stopUpdatingLocation() noexcept { location_.store(false); }
  bool isUpdatingLocation() const noexcept { return location_.load(); }
  void startUpdatingHeading() noexcept { heading_.store(true); }
  void stopUpdatingHeading() noexcept { heading_.store(false); }
  bool isUpdatingHeading() const noexcept { return heading_.load(); }

  // The last fix delivered, the previous location of the next one.
  CLLocation lastLocation{};

 private:
  std::atomic<CLLocationManagerDelegate*> delegate_{nullptr};
  std::atomic<double> distanceFilter_{0.0};
  std::atomic<double> desiredAccuracy_{0.0};
  std::atomic<double> headingFilter_{1.0};
  std::atomic<bool> location_{false};
  std::atomic<bool> heading_{false};
};

// ---- The feeds (any thread); samples are delivered on the UI loop ------------------
void motionFeedAcceleration(CMAcceleration sample) noexcept;
void locationFeedFix(CLLocation fix) noexcept;
void locationFeedHeading(CLHeading heading) noexcept;
void locationFeedFailure(int32_t code) noexcept;
// Takes effect at once; the default is "when in use".
void locationSetAuthorization(int32_t status) noexcept;
void locationSetHeadingAvailable(bool available) noexcept;
// The authorisation requests made so far (1 always, 2 when in use), newest last.
int32_t locationLastAuthorizationRequest() noexcept;
// Back to the defaults (tests).
void sensorsReset() noexcept;

}  // namespace quillon::platform
