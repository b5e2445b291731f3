// The compass and location extensions fetched by name: records, events and errors of
// fixes, failures, headings and authorisation fed on the UI loop.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/ny/ny.h"
#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "input/compass/compass.h"
#include "input/location/location.h"
#include "input/location/location_platform.h"
#include "platform/clock/clock.h"
#include "platform/script/script.h"
#include "tests/sensors/sensors_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/ui_held.h"
#include "tests/support/wait.h"

namespace quillon::test {
namespace {

// The tables' entries are call veneers once the program runs: each takes the global
// lock itself.
template <class F>
auto call(F f) {
  return f();
}

struct LocationTable {
  qmoResult (*Register)(int32_t, qmoCallback, void*) noexcept;
  qmoResult (*UnRegister)(int32_t, qmoCallback) noexcept;
  const char* (*GetErrorString)() noexcept;
  int32_t (*GetError)() noexcept;
  qmoResult (*Start)() noexcept;
  qmoResult (*Stop)() noexcept;
  qmoResult (*Get)(qmoLocation*) noexcept;
  int32_t (*GetInt)(int32_t) noexcept;
  qmoResult (*GetGPSData)(void*) noexcept;
  qmoResult (*GetCourse)(qmoLocationCourse*) noexcept;
};
static_assert(sizeof(LocationTable) == 80);

struct CompassTable {
  qmoResult (*Start)() noexcept;
  void (*Stop)() noexcept;
  int32_t (*Get)() noexcept;
  qmoResult (*GetHeading)(qmoCompassHeading*) noexcept;
};
static_assert(sizeof(CompassTable) == 32);

// Whether the extension registered under the name has been started.
bool initialised(const char* name) {
  for (int32_t i = 0; i < g_qmoExtGlobals.count; ++i)
    if (std::strcmp(g_qmoExtGlobals.slots[i].name, name) == 0) return g_qmoExtGlobals.slots[i].initialised != 0;
  return false;
}

class LocationTest : public SensorsTest {
 protected:
  void SetUp() override {
    SensorsTest::SetUp();
    settings({});
    ASSERT_EQ(locked([&] { return qmoExtGet("Location", &location, sizeof location); }), QMO_SUCCESS);
  }
  void TearDown() override {
    locked([] {
      qmoExtTerminate();
      return qmoExtInit();
    });
    SensorsTest::TearDown();
  }
  int32_t error() { return call([&] { return location.GetError(); }); }
  static void fix(double latitude, double speed) {
    platform::inputLocation(latitude, 2.5, 30, 5, 8, speed, 90);
    sync();
  }
  // Counts the updates; an update that carries data counts 1000 (it carries none).
  static int32_t onUpdate(void* data, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(data == nullptr ? 1 : 1000);
    return 0;
  }

  LocationTable location{};
};

// What Register and UnRegister answer and the code GetError gives, as every registration
// of the callback service: a null fn, an id of 1 or more and a repeat refused, a
// negative id taken as a valid one is, a removal failing when none matches but for id
// -1, which removes every one of this thread and answers 0 even when there was none.
TEST_F(LocationTest, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  expectRegistrationAnswers(location.Register, location.UnRegister, QMO_LOCATION_CALLBACK_UPDATE, 1, location.GetError,
                            nullptr);
  expectRegistrationIdEdges(location.Register, location.UnRegister, 0, location.GetError);
}

TEST_F(LocationTest, FixesAndTheirEvents) {
  std::atomic<int> updates{0};
  ASSERT_EQ(call([&] { return location.Register(0, &onUpdate, &updates); }), QMO_SUCCESS);
  qmoLocation record;
  std::memset(&record, 0x55, sizeof record);
  EXPECT_EQ(call([&] { return location.Get(&record); }), QMO_FAILURE) << "not started";
  EXPECT_EQ(call([&] { return int32_t(location.Get(nullptr)); }), 1);
  EXPECT_EQ(error(), 0) << "NULL while not started records nothing";
  EXPECT_EQ(location.GetInt(1), 0);
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  EXPECT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS) << "already started";
  EXPECT_EQ(location.GetInt(1), 1);
  EXPECT_EQ(location.GetInt(2), 0);
  EXPECT_EQ(call([&] { return location.Get(&record); }), QMO_FAILURE) << "no fix yet";
  EXPECT_EQ(record.latitude, 0.0) << "the record was zeroed";
  qmoLocationCourse course;
  std::memset(&course, 0x55, sizeof course);
  const qmoLocationCourse untouched = course;
  EXPECT_EQ(call([&] { return location.GetCourse(&course); }), QMO_FAILURE);
  EXPECT_EQ(std::memcmp(&course, &untouched, sizeof course), 0);
  // No fix yet and NULL at once: NULL is refused with its code.
  error();
  EXPECT_EQ(call([&] { return int32_t(location.GetCourse(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM);
  EXPECT_EQ(call([&] { return int32_t(location.Get(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM);

  const uint64_t before = platform::clockUtcMs();
  fix(48.5, 3.25);
  const uint64_t after = platform::clockUtcMs();
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(updates.load(), 1);
  EXPECT_EQ(location.GetInt(2), 1);
  ASSERT_EQ(call([&] { return location.Get(&record); }), QMO_SUCCESS);
  EXPECT_EQ(record.latitude, 48.5);
  EXPECT_EQ(record.longitude, 2.5);
  EXPECT_EQ(record.altitude, 30.0);
  EXPECT_EQ(record.horizontalAccuracy, 5.0);
  EXPECT_EQ(record.verticalAccuracy, 8.0);
  // Stamped with the time it arrived.
  EXPECT_GE(record.timeMs, before);
  EXPECT_LE(record.timeMs, after);
  ASSERT_EQ(call([&] { return location.GetCourse(&course); }), QMO_SUCCESS);
  EXPECT_EQ(course.speed, 3.25);
  EXPECT_EQ(course.course, 90.0);
  for (double unused : {course.unused1, course.unused2, course.unused3, course.unused4}) EXPECT_EQ(unused, -1.0);

  // The script's "locationfail".
  platform::Script failure;
  platform::ScriptError scriptError;
  ASSERT_TRUE(failure.parse("locationfail\n", &scriptError)) << scriptError.message;
  ASSERT_TRUE(failure.run());
  sync();
  EXPECT_EQ(location.GetInt(2), 0) << "a failure ends the fix";
  std::memset(&record, 0x55, sizeof record);
  EXPECT_EQ(call([&] { return location.Get(&record); }), QMO_FAILURE);
  EXPECT_EQ(record.latitude, 0.0) << "zeroed again";
  ASSERT_EQ(call([&] { return location.Stop(); }), QMO_SUCCESS);
  EXPECT_EQ(call([&] { return location.Stop(); }), QMO_FAILURE) << "not started";
  fix(1, 1);
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(updates.load(), 1) << "no updates while stopped";
}

// The start is the UI thread's: while that thread is busy the caller waits, the fixes not
// yet started; once it has run the request, the caller goes on with them started.
TEST_F(LocationTest, StartWaitsWhileTheUIThreadStartsTheFixes) {
  platform::CLLocationManager* manager = qmoLocationManager_platform(location::globals()->controller);
  ASSERT_NE(manager, nullptr);
  std::binary_semaphore gate{0};
  std::atomic<bool> held{false}, returned{false};
  const size_t before = platform::RunLoop::main().queuedTasks();
  HandedTask busy = UIThread::post([&] {
    held.store(true);
    gate.acquire();
  });
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  std::atomic<int> seen{-1};  // while held: 1 when the start waited, its fixes not started
  std::thread watcher([&] {
    if (eventually([&] { return platform::RunLoop::main().queuedTasks() > before; }))
      seen.store(!returned.load() && !manager->isUpdatingLocation() ? 1 : 0);
    gate.release();
  });
  EXPECT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  returned.store(true);
  watcher.join();
  EXPECT_TRUE(busy.wait());
  EXPECT_EQ(seen.load(), 1);
  EXPECT_TRUE(manager->isUpdatingLocation()) << "started when the call returned";
}

// A thread the runtime did not start starts the fixes itself, with no wait.
TEST_F(LocationTest, AThreadTheRuntimeDidNotStartStartsTheFixesItselfWithoutWaiting) {
  platform::CLLocationManager* manager = qmoLocationManager_platform(location::globals()->controller);
  ASSERT_NE(manager, nullptr);
  offTheRuntimesThreadsWhileUIHeld([&] { EXPECT_EQ(location.Start(), QMO_SUCCESS); });
  EXPECT_TRUE(manager->isUpdatingLocation());
  EXPECT_EQ(call([&] { return location.Stop(); }), QMO_SUCCESS);
}

TEST_F(LocationTest, Errors) {
  platform::inputLocationAuthorization(platform::kCLAuthorizationDenied);
  EXPECT_EQ(call([&] { return location.Start(); }), QMO_FAILURE);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_NOT_AUTHORISED);
  EXPECT_EQ(error(), 0) << "read once";
  EXPECT_EQ(location.GetInt(1), 0) << "a refused start does not start it";
  EXPECT_EQ(location.GetInt(0), 5);
  platform::inputLocationAuthorization(platform::kCLAuthorizationAlways);
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  // Each call on its own, its error read after it.
  EXPECT_EQ(call([&] { return int32_t(location.Get(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM);
  EXPECT_EQ(call([&] { char b[64]; return int32_t(location.GetGPSData(b)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_UNSUPPORTED);
  EXPECT_EQ(call([&] { return int32_t(location.GetGPSData(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM);
  EXPECT_EQ(call([&] { return int32_t(location.GetCourse(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM);
  for (const int32_t property : {-1, 3, 9, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(call([&] { return location.GetInt(property); }), -1) << property;
    EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM) << property;
  }
  EXPECT_EQ(location.GetInt(0), 5);
  EXPECT_EQ(location.GetErrorString(), nullptr);
}

// Every authorisation status the user can leave: a refusal and a restriction both keep
// the fixes from starting (1 with QMO_LOCATION_ERR_NOT_AUTHORISED); the others start them.
TEST_F(LocationTest, StartAnswersEachAuthorisationStatus) {
  const struct {
    int32_t status;
    qmoResult result;
    int32_t error;
  } cases[] = {
      {platform::kCLAuthorizationNotDetermined, QMO_SUCCESS, 0},
      {platform::kCLAuthorizationRestricted, QMO_FAILURE, QMO_LOCATION_ERR_NOT_AUTHORISED},
      {platform::kCLAuthorizationDenied, QMO_FAILURE, QMO_LOCATION_ERR_NOT_AUTHORISED},
      {platform::kCLAuthorizationAlways, QMO_SUCCESS, 0},
      {platform::kCLAuthorizationWhenInUse, QMO_SUCCESS, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    platform::inputLocationAuthorization(c.status);
    EXPECT_EQ(call([&] { return location.Start(); }), c.result);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(location.GetInt(1), c.result == QMO_SUCCESS ? 1 : 0) << "started";
    call([&] { return location.Stop(); });
  }
}

// Every entry of location.h while the fixes are not started, before the first start and
// after a stop that kept a fix: what each answers and the code it leaves, NULL and a
// property not known included.
TEST_F(LocationTest, EveryEntryWhileNotStarted) {
  static LocationTable* table;
  table = &location;
  static qmoLocation record;
  static qmoLocationCourse course;
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  for (const bool afterAStop : {false, true}) {
    SCOPED_TRACE(afterAStop ? "after a stop" : "before the first start");
    if (afterAStop) {
      ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
      fix(1, 1);
      ASSERT_EQ(call([&] { return location.Stop(); }), QMO_SUCCESS);
    }
    std::memset(&record, 0x55, sizeof record);
    const qmoLocation untouched = record;
    std::memset(&course, 0x55, sizeof course);
    expectEntryAnswers(
        {
            {"Stop", [] { return int64_t(table->Stop()); }, QMO_FAILURE, 0},
            {"Get", [] { return int64_t(table->Get(&record)); }, QMO_FAILURE, 0},
            {"Get(NULL)", [] { return int64_t(table->Get(nullptr)); }, QMO_FAILURE, 0},
            {"GetInt(STARTED)", [] { return int64_t(table->GetInt(QMO_LOCATION_PROP_STARTED)); }, 0, 0},
            {"GetInt(-1)", [] { return int64_t(table->GetInt(-1)); }, -1, QMO_LOCATION_ERR_PARAM},
            {"GetInt(3)", [] { return int64_t(table->GetInt(3)); }, -1, QMO_LOCATION_ERR_PARAM},
            {"GetGPSData", [] { char b[64]; return int64_t(table->GetGPSData(b)); }, QMO_FAILURE,
             QMO_LOCATION_ERR_UNSUPPORTED},
            {"GetGPSData(NULL)", [] { return int64_t(table->GetGPSData(nullptr)); }, QMO_FAILURE,
             QMO_LOCATION_ERR_PARAM},
            {"GetCourse", [] { return int64_t(table->GetCourse(&course)); }, afterAStop ? QMO_SUCCESS : QMO_FAILURE,
             0},
            {"GetCourse(NULL)", [] { return int64_t(table->GetCourse(nullptr)); }, QMO_FAILURE,
             QMO_LOCATION_ERR_PARAM},
            {"Register", [] { return int64_t(table->Register(0, fn, nullptr)); }, QMO_SUCCESS, 0},
            {"UnRegister", [] { return int64_t(table->UnRegister(0, fn)); }, QMO_SUCCESS, 0},
            {"GetErrorString", [] { return int64_t(table->GetErrorString() != nullptr); }, 0, 0},
        },
        location.GetError);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << "nothing written while not started";
  }
}

// "Location" and "qmoLocation" are one extension: what is started, registered, fixed
// or recorded through one name is seen through the other. A stop keeps the last course.
TEST_F(LocationTest, BothNamesShareOneState) {
  EXPECT_TRUE(initialised("qmoLocation")) << "fetched only as \"Location\" so far";
  LocationTable first{};
  ASSERT_EQ(locked([&] { return qmoExtGet("qmoLocation", &first, sizeof first); }), QMO_SUCCESS);
  std::atomic<int> updates{0};
  ASSERT_EQ(call([&] { return first.Register(0, &onUpdate, &updates); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  EXPECT_EQ(first.GetInt(1), 1);
  fix(12.5, 2.0);
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(updates.load(), 1);
  qmoLocation record{};
  ASSERT_EQ(call([&] { return first.Get(&record); }), QMO_SUCCESS);
  EXPECT_EQ(record.latitude, 12.5);
  EXPECT_EQ(call([&] { return int32_t(first.Get(nullptr)); }), 1);
  EXPECT_EQ(error(), QMO_LOCATION_ERR_PARAM) << "one error slot";
  ASSERT_EQ(call([&] { return location.UnRegister(0, &onUpdate); }), QMO_SUCCESS);
  ASSERT_EQ(call([&] { return first.Stop(); }), QMO_SUCCESS);
  EXPECT_EQ(location.GetInt(1), 0);
  EXPECT_EQ(location.GetInt(2), 1) << "a stop keeps the fix";
  qmoLocationCourse course{};
  std::memset(&record, 0x55, sizeof record);
  const qmoLocation untouched = record;
  EXPECT_EQ(call([&] { return first.Get(&record); }), QMO_FAILURE) << "stopped, a fix known";
  EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << "nothing written while not started";
  ASSERT_EQ(call([&] { return location.GetCourse(&course); }), QMO_SUCCESS) << "the course outlives the stop";
  EXPECT_EQ(course.speed, 2.0);
  ASSERT_EQ(call([&] { return first.Start(); }), QMO_SUCCESS);
  fix(13.5, 1.0);
  locked([] {
    qmoCallbacksDispatch();
    return 0;
  });
  EXPECT_EQ(updates.load(), 1) << "unregistered through the other name";
}

// A thread that registers for the location's updates, then yields until two have come:
// each runs on that thread, inside its qmoDeviceYield, with no data.
struct FixListener {
  LocationTable* location = nullptr;
  std::atomic<bool> inYield{false};
  std::atomic<int> updates{0}, outside{0}, withData{0};
  std::thread::id thread;
  std::binary_semaphore registered{0}, go{0};
  static int32_t onUpdate(void* data, void* user) noexcept {
    auto* l = static_cast<FixListener*>(user);
    if (std::this_thread::get_id() != l->thread || !l->inYield.load()) l->outside.fetch_add(1);
    if (data != nullptr) l->withData.fetch_add(1);
    l->updates.fetch_add(1);
    return 0;
  }
  static uint64_t body(void* argument) noexcept {
    auto* l = static_cast<FixListener*>(argument);
    l->thread = std::this_thread::get_id();
    const bool ok = l->location->Register(QMO_LOCATION_CALLBACK_UPDATE, &onUpdate, l) == QMO_SUCCESS;
    l->registered.release();
    if (!ok) return 1;
    l->go.acquire();
    l->inYield.store(true);
    const bool arrived = eventually([l] {
      locked([] { return qmoDeviceYield(0); });
      return l->updates.load() >= 2;
    });
    locked([] { return qmoDeviceYield(0); });
    l->inYield.store(false);
    l->location->UnRegister(QMO_LOCATION_CALLBACK_UPDATE, &onUpdate);
    return arrived ? 0 : 2;
  }
};

TEST_F(LocationTest, EachFixRunsTheUpdateOnceInsideTheRegisteringThreadsYield) {
  FixListener listener;
  listener.location = &location;
  const qmoThreadHandle thread = spawn(&FixListener::body, &listener);
  ASSERT_NE(thread, 0u);
  listener.registered.acquire();
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  fix(1, 1);
  fix(2, 2);
  locked([] { return qmoDeviceYield(0); });
  EXPECT_EQ(listener.updates.load(), 0) << "not on the UI thread, nor in this thread's yield";
  listener.go.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "1: registration refused, 2: the updates never came";
  EXPECT_EQ(listener.updates.load(), 2) << "once per fix";
  EXPECT_EQ(listener.outside.load(), 0) << "an update ran off its thread or outside its yield";
  EXPECT_EQ(listener.withData.load(), 0);
}

TEST_F(LocationTest, FixesWhileTheProgramReads) {
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int i = 1; i <= 300; ++i) platform::inputLocation(i, 0, 0, 0, 0, i, 0);
    sync();
    done.store(true);
  });
  qmoLocation record;
  qmoLocationCourse course;
  while (!done.load()) {
    if (call([&] { return location.Get(&record); }) == QMO_SUCCESS &&
        call([&] { return location.GetCourse(&course); }) == QMO_SUCCESS) {
      EXPECT_GE(record.latitude, 1.0);
    }
  }
  feeder.join();
  ASSERT_EQ(call([&] { return location.Get(&record); }), QMO_SUCCESS);
  EXPECT_EQ(record.latitude, 300.0);
  ASSERT_EQ(call([&] { return location.GetCourse(&course); }), QMO_SUCCESS);
  EXPECT_EQ(course.speed, 300.0) << "the course is the last fix's";
}

class CompassTest : public LocationTest {
 protected:
  void fetch() { ASSERT_EQ(locked([&] { return qmoExtGet("qmoCompass", &compass, sizeof compass); }), QMO_SUCCESS); }
  static void heading(double x, double y, double degrees) {
    platform::inputHeading(x, y, 7.9, degrees);
    sync();
  }
  qmoCompassHeading reading() {
    qmoCompassHeading h{};
    EXPECT_EQ(call([&] { return compass.GetHeading(&h); }), QMO_SUCCESS);
    return h;
  }
  CompassTable compass{};
};

TEST_F(CompassTest, HeadingsTurnWithTheUserOrientation) {
  fetch();
  EXPECT_EQ(call([&] { return compass.Get(); }), -1) << "stopped";
  ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
  EXPECT_EQ(call([&] { return compass.Get(); }), -1) << "no reading yet";
  qmoCompassHeading h{};
  EXPECT_EQ(call([&] { return compass.GetHeading(&h); }), QMO_FAILURE);
  userOrientation(1);
  heading(10.7, -20.2, 350.9);
  EXPECT_EQ(call([&] { return compass.Get(); }), 80);
  h = reading();
  EXPECT_EQ((std::vector<int32_t>{h.x, h.y, h.z, h.heading}), (std::vector<int32_t>{20, 10, 7, 80}));
  heading(1, 1, -1);
  EXPECT_EQ(call([&] { return compass.Get(); }), 80) << "a negative heading is no reading";
  compass.Stop();
  EXPECT_EQ(call([&] { return compass.Get(); }), -1);
  EXPECT_EQ(call([&] { return compass.GetHeading(&h); }), QMO_FAILURE) << "stopped, a reading known";
}

// Every reading entry of compass.h while stopped, before the first start and after a stop
// that came after a reading: -1 and 1, NULL included, the record untouched; a stop of a
// stopped compass changes nothing.
TEST_F(CompassTest, EveryReadingWhileStopped) {
  fetch();
  for (const bool afterAStop : {false, true}) {
    SCOPED_TRACE(afterAStop ? "after a stop" : "before the first start");
    if (afterAStop) {
      ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
      heading(1, 1, 10);
      ASSERT_EQ(call([&] { return compass.Get(); }), 10);
      compass.Stop();
    }
    compass.Stop();
    EXPECT_EQ(call([&] { return compass.Get(); }), -1);
    qmoCompassHeading h;
    std::memset(&h, 0x55, sizeof h);
    const qmoCompassHeading untouched = h;
    EXPECT_EQ(call([&] { return compass.GetHeading(&h); }), QMO_FAILURE);
    EXPECT_EQ(std::memcmp(&h, &untouched, sizeof h), 0);
    EXPECT_EQ(call([&] { return compass.GetHeading(nullptr); }), QMO_FAILURE);
  }
}

// The heading stays in 0-359 whatever the turn: the reading's whole degrees, a quarter
// turn adding 90.
TEST_F(CompassTest, TheHeadingIsWholeDegreesFrom0To359) {
  fetch();
  ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
  struct Case {
    uint32_t user;
    double degrees;
    int32_t heading;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0, 359.99, 359}, Case{1, 269.5, 359}, Case{1, 270, 0}, Case{2, 180, 0},
                       Case{3, 359.9, 269}, Case{3, 90, 0}}) {
    userOrientation(c.user);
    heading(1, 1, c.degrees);
    EXPECT_EQ(call([&] { return compass.Get(); }), c.heading) << c.user << " " << c.degrees;
    EXPECT_EQ(reading().heading, c.heading) << c.user << " " << c.degrees;
  }
}

// Fetching the compass starts the location extension, whose service gives the headings;
// the location's own fixes stay stopped.
TEST_F(CompassTest, FetchingItStartsTheLocationExtensionButNotItsFixes) {
  locked([] {
    qmoExtTerminate();
    return qmoExtInit();
  });
  ASSERT_FALSE(initialised("qmoLocation"));
  fetch();
  EXPECT_TRUE(initialised("qmoLocation"));
  ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
  LocationTable fixes{};
  ASSERT_EQ(locked([&] { return qmoExtGet("qmoLocation", &fixes, sizeof fixes); }), QMO_SUCCESS);
  EXPECT_EQ(fixes.GetInt(QMO_LOCATION_PROP_STARTED), 0);
  heading(1, 1, 45);
  fix(10, 1);
  EXPECT_EQ(call([&] { return compass.Get(); }), 45);
  qmoLocation record{};
  EXPECT_EQ(call([&] { return fixes.Get(&record); }), QMO_FAILURE) << "not started";
}

// "Compass" and "qmoCompass" are one extension, kept under the first name: a start, a
// reading and a stop through either name are seen through the other.
TEST_F(CompassTest, BothNamesShareOneState) {
  locked([] {
    qmoExtTerminate();
    return qmoExtInit();
  });
  ASSERT_FALSE(initialised("qmoCompass"));
  CompassTable second{};
  ASSERT_EQ(locked([&] { return qmoExtGet("Compass", &second, sizeof second); }), QMO_SUCCESS);
  EXPECT_TRUE(initialised("qmoCompass")) << "fetching the second name starts the first";
  fetch();
  EXPECT_EQ(call([&] { return second.GetHeading(nullptr); }), QMO_FAILURE);
  struct Way {
    const char* what;
    CompassTable* one;
    CompassTable* other;
  };
  for (const Way w : {Way{"through Compass", &second, &compass}, Way{"through qmoCompass", &compass, &second}}) {
    SCOPED_TRACE(w.what);
    ASSERT_EQ(call([&] { return w.one->Start(); }), QMO_SUCCESS);
    EXPECT_EQ(call([&] { return w.other->Get(); }), -1) << "the start cleared the last reading";
    heading(1, 2, 45);
    EXPECT_EQ(call([&] { return w.other->Get(); }), 45);
    qmoCompassHeading h{};
    ASSERT_EQ(call([&] { return w.other->GetHeading(&h); }), QMO_SUCCESS);
    EXPECT_EQ((std::vector<int32_t>{h.x, h.y, h.heading}), (std::vector<int32_t>{1, 2, 45}));
    w.one->Stop();
    EXPECT_EQ(call([&] { return w.other->Get(); }), -1);
    EXPECT_EQ(call([&] { return w.other->GetHeading(&h); }), QMO_FAILURE);
  }
}

// Of the accelerometer's settings only AccelRot turns the reading; the compass reads it
// itself (the accelerometer module is not started).
TEST_F(CompassTest, OnlyAccelRotOfTheAccelerometersSettingsTurnsIt) {
  struct Case {
    std::vector<ConfigSettings::Setting> settings;
    std::vector<int32_t> reading;  // x, y, z, heading
  };
  const Case cases[] = {
      {{{"AccelRot", "-1"}}, {4, -3, 7, 280}},
      {{{"AccelRot", "1"}}, {-4, 3, 7, 100}},
      {{{"AccelRot", "0"},
        {"AccelScaleFactor", "50"},
        {"AccelFlipX", "1"},
        {"AccelFlipY", "1"},
        {"AccelFlipZ", "1"},
        {"AccelDampingFactor", "50"}},
       {3, 4, 7, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings.front().first) + "=" + c.settings.front().second);
    locked([] {
      qmoExtTerminate();
      return qmoExtInit();
    });
    for (const auto& [key, value] : c.settings) config_->set(key, value);
    fetch();
    ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
    heading(3, 4, 10);
    const qmoCompassHeading h = reading();
    EXPECT_EQ((std::vector<int32_t>{h.x, h.y, h.z, h.heading}), c.reading);
    compass.Stop();
  }
}

// On a device without a compass the fetch fails under either name, each time.
TEST_F(CompassTest, NoHeadingNoCompass) {
  platform::locationSetHeadingAvailable(false);
  for (const char* name : {"qmoCompass", "Compass", "qmoCompass", "Compass"})
    EXPECT_EQ(locked([&] { return qmoExtGet(name, &compass, sizeof compass); }), QMO_FAILURE) << name;
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// GetHeading with NULL answers 1 in every state: stopped, started before the first
// reading, and with a reading known (which then still reads through a record).
TEST_F(CompassTest, GetHeadingOfNullAnswersOneInEveryState) {
  fetch();
  EXPECT_EQ(call([&] { return compass.GetHeading(nullptr); }), QMO_FAILURE) << "stopped";
  ASSERT_EQ(call([&] { return compass.Start(); }), QMO_SUCCESS);
  EXPECT_EQ(call([&] { return compass.GetHeading(nullptr); }), QMO_FAILURE) << "before the first reading";
  heading(1, 2, 30);
  EXPECT_EQ(call([&] { return compass.GetHeading(nullptr); }), QMO_FAILURE) << "a reading known";
  EXPECT_EQ(reading().heading, 30);
  compass.Stop();
}

// A failure report ends the fix for GetCourse as for Get: 1 and the record untouched,
// until the next fix.
TEST_F(LocationTest, AfterAFailureReportGetCourseKnowsNoFix) {
  ASSERT_EQ(call([&] { return location.Start(); }), QMO_SUCCESS);
  fix(10, 4.5);
  qmoLocationCourse course{};
  ASSERT_EQ(call([&] { return location.GetCourse(&course); }), QMO_SUCCESS);
  platform::Script failure;
  platform::ScriptError scriptError;
  ASSERT_TRUE(failure.parse("locationfail\n", &scriptError)) << scriptError.message;
  ASSERT_TRUE(failure.run());
  sync();
  ASSERT_EQ(location.GetInt(QMO_LOCATION_PROP_HAVE_FIX), 0);
  std::memset(&course, 0x55, sizeof course);
  const qmoLocationCourse untouched = course;
  EXPECT_EQ(call([&] { return location.GetCourse(&course); }), QMO_FAILURE);
  EXPECT_EQ(std::memcmp(&course, &untouched, sizeof course), 0);
  fix(11, 5.5);
  ASSERT_EQ(call([&] { return location.GetCourse(&course); }), QMO_SUCCESS);
  EXPECT_EQ(course.speed, 5.5);
  ASSERT_EQ(call([&] { return location.Stop(); }), QMO_SUCCESS);
}

// The compass has no error code: no entry, in any state and with NULL, leaves one in its
// extension's slot or the registry's.
TEST_F(CompassTest, NoEntryLeavesAnErrorCode) {
  fetch();
  qmoCompassHeading h{};
  const struct {
    const char* call;
    std::function<void(CompassTable&, qmoCompassHeading*)> run;
  } steps[] = {
      {"Get while stopped", [](CompassTable& c, qmoCompassHeading*) { c.Get(); }},
      {"GetHeading(NULL) while stopped", [](CompassTable& c, qmoCompassHeading*) { c.GetHeading(nullptr); }},
      {"Stop while stopped", [](CompassTable& c, qmoCompassHeading*) { c.Stop(); }},
      {"Start", [](CompassTable& c, qmoCompassHeading*) { c.Start(); }},
      {"Get before a reading", [](CompassTable& c, qmoCompassHeading*) { c.Get(); }},
      {"GetHeading before a reading", [](CompassTable& c, qmoCompassHeading* r) { c.GetHeading(r); }},
      {"a reading", [](CompassTable&, qmoCompassHeading*) { heading(1, 2, 3); }},
      {"GetHeading(NULL)", [](CompassTable& c, qmoCompassHeading*) { c.GetHeading(nullptr); }},
      {"GetHeading", [](CompassTable& c, qmoCompassHeading* r) { c.GetHeading(r); }},
      {"Stop", [](CompassTable& c, qmoCompassHeading*) { c.Stop(); }},
  };
  locked([] { return qmoExtGetError(); });
  for (const auto& s : steps) {
    SCOPED_TRACE(s.call);
    call([&] {
      s.run(compass, &h);
      return 0;
    });
    EXPECT_EQ(locked([] { return qmoEdkErrorGet(QMO_COMPASS_EXT_HASH); }), 0);
    EXPECT_EQ(locked([] { return qmoExtGetError(); }), 0);
  }
}

}  // namespace
}  // namespace quillon::test
