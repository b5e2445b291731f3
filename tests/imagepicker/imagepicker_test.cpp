// The image picker: picks to memory and to files, the person's other answers, refused
// requests, the popover's rectangle and saves to the album.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "base/ny/ny.h"
#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "core/thread/thread.h"
#include "media/camera/camera.h"
#include "media/imagepicker/imagepicker.h"
#include "media/imagepicker/imagepicker_platform.h"
#include "platform/clock/clock.h"
#include "platform/script/script.h"
#include "platform/view/view.h"
#include "tests/imagepicker/media_fixture.h"
#include "tests/support/fail_new.h"
#include "tests/support/test_support.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::locked;

struct Seen {
  std::atomic<int> calls{0};
  std::atomic<int32_t> value{-99};
  static int32_t callback(void* data, void* user) noexcept {
    auto* self = static_cast<Seen*>(user);
    self->value.store(data != nullptr ? *static_cast<int32_t*>(data) : -98);
    self->calls.fetch_add(1);
    return 0;
  }
};
Seen gSeen;
int32_t selectionCallback(void* data, void*) noexcept { return Seen::callback(data, &gSeen); }
// A registration for one record is called with the record first.
std::atomic<void*> gSavedRecord{nullptr};
std::atomic<bool> gInYield{false};
std::atomic<int> gSavedOutsideAYield{0};
std::atomic<int> gSavedWithUserData{0};
int32_t savedCallback(void* record, void* data, void* user) noexcept {
  gSavedRecord.store(record);
  if (user != nullptr) gSavedWithUserData.fetch_add(1);
  if (!gInYield.load()) gSavedOutsideAYield.fetch_add(1);
  return Seen::callback(data, &gSeen);
}

class ImagePicker : public quillon::test::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(locked([] { return qmoExtGet("qmoImagePicker", nullptr, 0); }), QMO_SUCCESS);
    gSeen.calls.store(0);
  }
  static int32_t toBuffer(int32_t format, qmoCallback cb = nullptr) {
    return qmoImagePickerToBuffer(format, 1, -1, -1, 300, 300, cb);
  }
  static int32_t toFile(int32_t format) { return qmoImagePickerToFilePath(format, 1, -1, -1, 300, 300, nullptr); }
  static std::function<void()> choose(int64_t i) {
    return [i] { EXPECT_TRUE(pf::pickerChooseItem(i)); };
  }
};

TEST_F(ImagePicker, PicturesToMemoryArePNGAsPickedOrJPEGCloseToIt) {
  const std::vector<uint8_t> want = fixturePixels();
  struct Case {
    int32_t format;
    int32_t resultFormat;
    int tolerance;
  };
  for (const Case c : {Case{2, 2, 0}, Case{1, 1, 12}, Case{4, 1, 12}}) {
    ASSERT_EQ(withAnswer([&] { return toBuffer(c.format); }, choose(0)), 1) << c.format;
    const qmoImagePickerResult* r = locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format, c.resultFormat);
    EXPECT_EQ(r->isFile, 0);
    auto image = pf::UIImage::imageWithData(r->data, r->size);
    ASSERT_TRUE(image) << c.format;
    ASSERT_EQ(image->width(), kPictureWidth);
    ASSERT_EQ(image->height(), kPictureHeight);
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(image->rgba()[i]) - int(want[i])));
    EXPECT_LE(worst, c.tolerance) << c.format;
  }
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 3);
  EXPECT_EQ(locked([] { return qmoImagePickerGetIndex(3); }), nullptr);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM);
  locked([] { return qmoImagePickerReset(); });
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
}

// Every format a pick may ask for (numbers not named too, but 7, refused), to memory and
// to a file, with a picture and then a movie chosen: MOVIE offers movies only, ANY
// both, the others pictures only; a picture comes back as PNG when PNG was asked for,
// else as JPEG, and a movie as MOVIE.
TEST_F(ImagePicker, EveryFormatOffersAndReturnsWhatItsNumberSays) {
  for (const bool toAFile : {false, true})
  for (const int32_t format : {0, 1, 2, 3, 4, 5, 6, 8, -1, INT32_MIN, INT32_MAX}) {
    const bool pictures = format != QMO_IMAGEPICKER_MOVIE;
    const bool movies = format == QMO_IMAGEPICKER_ANY || format == QMO_IMAGEPICKER_MOVIE;
    const struct {
      int64_t item;
      bool offered;
      int32_t resultFormat;
    } choices[] = {{0, pictures, format == QMO_IMAGEPICKER_PNG ? QMO_IMAGEPICKER_PNG : QMO_IMAGEPICKER_JPEG},
                   {1, movies, QMO_IMAGEPICKER_MOVIE}};
    for (const auto& c : choices) {
      SCOPED_TRACE(std::string(toAFile ? "to a file" : "to memory") + ", format " + std::to_string(format) +
                   ", item " + std::to_string(c.item));
      bool took = false;
      const int32_t r = withAnswer([&] { return toAFile ? toFile(format) : toBuffer(format); },
                                   [&] {
                                     took = pf::pickerChooseItem(c.item);
                                     if (!took) {
                                       EXPECT_TRUE(pf::pickerCancel());
                                     }
                                   });
      EXPECT_EQ(took, c.offered);
      EXPECT_EQ(r, c.offered ? QMO_IMAGEPICKER_PICKED : QMO_IMAGEPICKER_CANCELLED);
      if (c.offered) {
        const qmoImagePickerResult* result =
            locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->format, c.resultFormat);
        EXPECT_EQ(result->isFile, toAFile ? 1 : 0);
      }
      qmoImagePickerGetError();
    }
  }
  locked([] { return qmoImagePickerReset(); });
}

// The waiting caller, of a pick or of a camera capture, looks whether to give up once
// every 100 ms of the clock, and lets the runtime's lock go meanwhile: with the clock
// held still, another thread takes the lock while the call waits, and a give-up that
// comes then ends the wait only when the clock reaches the end of the 100 ms step.
uint64_t pickOnThread(void* result);
uint64_t captureOnThread(void* result) {
  char path[64];
  static_cast<std::atomic<int32_t>*>(result)->store(
      locked([&path] { return qmoCameraCaptureToFile(path, sizeof path, QMO_CAPTURE_JPEG); }));
  return 0;
}
TEST_F(ImagePicker, TheWaitGoesIn100msStepsWithoutTheRuntimesLock) {
  ASSERT_EQ(locked([] { return qmoExtGet("qmoCameraCapture", nullptr, 0); }), QMO_SUCCESS);
  const struct {
    const char* what;
    qmoThreadBody body;
    int32_t givenUp;  // what the call answers once it gives up
  } waits[] = {{"a pick", pickOnThread, QMO_IMAGEPICKER_FAILED}, {"a camera capture", captureOnThread, QMO_FAILURE}};
  for (const auto& w : waits) {
    SCOPED_TRACE(w.what);
    quillon::test::VirtualTime time;
    std::atomic<int32_t> result{99};
    const uint64_t before = pf::pickerShownCount();
    const qmoThreadHandle thread = spawn(w.body, &result);
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(quillon::test::eventually([&] { return pf::pickerShownCount() > before; }));
    // The waiting thread holds the lock but in its wait: taking it here means the thread
    // waits, its step begun at this still time.
    locked([] {
      quillon::test::gTerminating.store(true);
      return 0;
    });
    time.advance(99);
    EXPECT_TRUE(locked([&] { return result.load() == 99 && pf::pickerIsShown(); })) << "the wait ended before its step";
    time.advance(1);
    EXPECT_EQ(join(thread), QMO_SUCCESS);
    EXPECT_EQ(result.load(), w.givenUp);
    quillon::test::gTerminating.store(false);
    EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); }));
  }
}

// The waiting thread's own events and its due timer wait while a pick or a camera
// capture waits; a suspend that comes then is taken as a yield would take it: the pause
// and unpause events run on the thread, and so does the event queued for it meanwhile,
// after the pause. The wait goes on afterwards, and the due timer waits for a yield.
struct Heard {
  std::mutex lock;
  std::string order;
  template <char C>
  static int32_t note(void*, void* user) noexcept {
    auto* self = static_cast<Heard*>(user);
    std::lock_guard hold(self->lock);
    self->order += C;
    return 0;
  }
  std::string seen() {
    std::lock_guard hold(lock);
    return order;
  }
};

TEST_F(ImagePicker, ASuspendDuringThePickIsTakenAsAYieldWould) {
  ASSERT_EQ(locked([] { return qmoExtGet("qmoCameraCapture", nullptr, 0); }), QMO_SUCCESS);
  const struct {
    const char* wait;
    bool (*run)();  // the wait, with item 0 chosen: whether it handed the picture over
  } cases[] = {
      {"a pick", [] { return toBuffer(QMO_IMAGEPICKER_PNG) == QMO_IMAGEPICKER_PICKED; }},
      {"a camera capture",
       [] {
         qmoCameraCaptureResult* r = qmoCameraCaptureToBuffer(QMO_CAPTURE_PNG);
         return r != nullptr && qmoCameraCaptureRelease(r) == QMO_SUCCESS;
       }},
  };
  const _qmoThread* waiting = locked([] { return qmoThreadGetCurrent_internal(); });
  ASSERT_NE(waiting, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    // P pause, V the event queued before the suspend, U unpause, T the due timer
    Heard heard;
    ASSERT_EQ(locked([&] { return qmoDeviceRegister(0, &Heard::note<'P'>, &heard); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoDeviceRegister(1, &Heard::note<'U'>, &heard); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoCallbacksRegister(QMO_DEVICE_VIDEO, 3, 0, &Heard::note<'V'>, &heard, 0); }),
              QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoTimerSetTimer(0, &Heard::note<'T'>, &heard); }), QMO_SUCCESS);
    std::string beforeTheSuspend = "-";
    size_t pausesBeforeTheResume = 99;
    bool stillWaiting = false;
    const bool handed = withAnswer(c.run, [&] {
      EXPECT_EQ(enqueue(QMO_DEVICE_VIDEO, 0), QMO_SUCCESS);
      // Some wait steps later, with the waiting thread asleep in one of them.
      const uint64_t steps = pf::clockTimedWaitSteps();
      EXPECT_TRUE(quillon::test::eventually(
          [&] { return pf::clockTimedWaitSteps() > steps + 2 && waiting->suspended.load() != 0; }));
      beforeTheSuspend = heard.seen();
      EXPECT_EQ(qmoDeviceSignalSuspend(0), 1);
      // The state reads paused as the pause begins, before its callback and the event
      // queued before it have run on the waiting thread: the resume waits for all three.
      EXPECT_TRUE(quillon::test::eventually([&] {
        return g_qmoDeviceGlobals.appState.load() == QMO_APP_PAUSED && heard.seen().find('V') != std::string::npos;
      }));
      const std::string seen = heard.seen();
      pausesBeforeTheResume = size_t(std::count(seen.begin(), seen.end(), 'P'));
      EXPECT_EQ(qmoDeviceSignalResume(1), 1);
      EXPECT_TRUE(quillon::test::eventually([&] { return heard.seen().find('U') != std::string::npos; }));
      stillWaiting = pf::pickerIsShown();
      EXPECT_TRUE(pf::pickerChooseItem(0));
    });
    EXPECT_TRUE(handed);
    EXPECT_TRUE(stillWaiting) << "the suspend ended the wait";
    EXPECT_EQ(beforeTheSuspend, "") << "an event of the waiting thread ran in the wait";
    EXPECT_EQ(pausesBeforeTheResume, 1u);
    EXPECT_EQ(heard.seen(), "PVU") << "the pause first, then the event queued before the suspend; no timer";
    EXPECT_TRUE(yieldUntil([&] { return heard.seen() == "PVUT"; })) << "the timer never ran";
    EXPECT_EQ(locked([&] { return qmoDeviceUnRegister(0, &Heard::note<'P'>); }), QMO_SUCCESS);
    EXPECT_EQ(locked([&] { return qmoDeviceUnRegister(1, &Heard::note<'U'>); }), QMO_SUCCESS);
    EXPECT_EQ(locked([&] { return qmoCallbacksUnRegister(QMO_DEVICE_VIDEO, 3, 0, &Heard::note<'V'>, nullptr); }),
              QMO_SUCCESS);
  }
}

// For every format a pick may ask for, and a picture and a movie where offered, a pick
// to memory holds the very bytes that the same pick to a file writes into its file.
TEST_F(ImagePicker, APickToMemoryHoldsTheBytesAPickToAFileWrites) {
  auto bytesOf = [&](const qmoImagePickerResult* r) {
    std::string path = static_cast<const char*>(r->data);
    path = path.rfind("tmp://", 0) == 0 ? tmpDir() + path.substr(6) : path.substr(6);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const int32_t format : {0, 1, 2, 3, 4, 5, 6, 8, -1, INT32_MIN, INT32_MAX}) {
    std::vector<int64_t> items;
    if (format != QMO_IMAGEPICKER_MOVIE) items.push_back(0);
    if (format == QMO_IMAGEPICKER_ANY || format == QMO_IMAGEPICKER_MOVIE) items.push_back(1);
    for (const int64_t item : items) {
      SCOPED_TRACE("format " + std::to_string(format) + ", item " + std::to_string(item));
      ASSERT_EQ(withAnswer([&] { return toFile(format); }, choose(item)), QMO_IMAGEPICKER_PICKED);
      const qmoImagePickerResult* file = locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->isFile, 1);
      const std::vector<uint8_t> written = bytesOf(file);
      const int32_t fileFormat = file->format;
      ASSERT_FALSE(written.empty());
      ASSERT_EQ(withAnswer([&] { return toBuffer(format); }, choose(item)), QMO_IMAGEPICKER_PICKED);
      const qmoImagePickerResult* memory = locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
      ASSERT_NE(memory, nullptr);
      EXPECT_EQ(memory->isFile, 0);
      EXPECT_EQ(memory->format, fileFormat);
      const auto* data = static_cast<const uint8_t*>(memory->data);
      EXPECT_TRUE(std::vector<uint8_t>(data, data + memory->size) == written);
    }
  }
  locked([] { return qmoImagePickerReset(); });
}

// A later pick may move the result records, but not the data they point to: a copy of
// the first record still reads its bytes, and the record fetched again points to them.
TEST_F(ImagePicker, ResultDataStaysUntilTheResetWhileTheRecordsMayMove) {
  ASSERT_EQ(withAnswer([] { return toBuffer(QMO_IMAGEPICKER_PNG); }, choose(0)), QMO_IMAGEPICKER_PICKED);
  const qmoImagePickerResult first = *locked([] { return qmoImagePickerGetIndex(0); });
  const auto* bytes = static_cast<const uint8_t*>(first.data);
  const std::vector<uint8_t> before(bytes, bytes + first.size);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(withAnswer([] { return toBuffer(QMO_IMAGEPICKER_JPEG); }, choose(0)), QMO_IMAGEPICKER_PICKED);
  const qmoImagePickerResult* again = locked([] { return qmoImagePickerGetIndex(0); });
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->data, first.data);
  EXPECT_EQ(again->format, QMO_IMAGEPICKER_PNG);
  EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + first.size) == before);
  locked([] { return qmoImagePickerReset(); });
}

// The picture's name comes from the clock: fixed under virtual time.
TEST_F(ImagePicker, FilesAreNamedByTheClockAndMoviesKeepTheirDriveOrGoRaw) {
  quillon::test::VirtualTime time;
  time.advance(1000 - pf::clockUtcMs() % 1000);  // a whole second: the name cannot roll over
  const time_t seconds = time_t(pf::clockUtcMs() / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char expected[64], expectedPng[64];
  std::strftime(expected, sizeof expected, "tmp://camimage%d%m%y%H%M%S.jpg", &local);
  std::strftime(expectedPng, sizeof expectedPng, "tmp://camimage%d%m%y%H%M%S.png", &local);
  {
    quillon::test::VirtualTicker ticker(time);
    ASSERT_EQ(withAnswer([] { return toFile(1); }, choose(0)), 1);
    ASSERT_EQ(withAnswer([] { return toFile(0); }, choose(1)), 1);
    pf::pickerSetMoviesCopiedToTemporary(false);
    ASSERT_EQ(withAnswer([] { return toFile(5); }, choose(1)), 1);
    ASSERT_EQ(withAnswer([] { return toFile(2); }, choose(0)), 1);
  }
  const qmoImagePickerResult* picture = qmoImagePickerGetIndex(0);
  ASSERT_NE(picture, nullptr);
  EXPECT_STREQ(static_cast<const char*>(picture->data), expected);
  EXPECT_EQ(picture->isFile, 1);
  EXPECT_EQ(picture->size, std::strlen(expected) + 1);
  EXPECT_TRUE(std::filesystem::exists(tmpDir() + (expected + 6)));

  const qmoImagePickerResult* copied = qmoImagePickerGetIndex(1);
  EXPECT_EQ(copied->format, 5);
  EXPECT_EQ(std::string(static_cast<const char*>(copied->data)).rfind("tmp://picked-", 0), 0u)
      << static_cast<const char*>(copied->data);
  const qmoImagePickerResult* raw = qmoImagePickerGetIndex(2);
  EXPECT_EQ(std::string(static_cast<const char*>(raw->data)), "raw://" + root_ + "/library/b.mov");
  const qmoImagePickerResult* png = qmoImagePickerGetIndex(3);
  ASSERT_NE(png, nullptr);
  EXPECT_STREQ(static_cast<const char*>(png->data), expectedPng) << "a PNG picture's file is named .png";
}

// A full disk may show first when the picture's buffered bytes go out at the close:
// that is a failed write like any other, and the pick keeps no result.
TEST_F(ImagePicker, APictureWhoseFileFailsAtItsCloseIsAFailedWrite) {
  useTinyPicture();
  int32_t result = 0;
  {
    quillon::test::FullDisk full;
    result = withAnswer([] { return toFile(2); }, choose(0));
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
  // With room again the same pick is stored.
  ASSERT_EQ(withAnswer([] { return toFile(2); }, choose(0)), 1);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 1);
}

// A folder whose name only begins with the temporary directory's is not inside it, also
// when the temporary drive is bound to its folder without a trailing separator.
TEST_F(ImagePicker, AMovieBesideTheTemporaryDirectoryIsARawPath) {
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", (root_ + "/data/tmp").c_str()), QMO_SUCCESS);
  const std::string beside = root_ + "/data/tmpother";
  std::filesystem::create_directories(beside);
  std::filesystem::copy_file(root_ + "/library/b.mov", beside + "/b.mov");
  pf::pickerSetLibraryFolder(beside);
  pf::pickerSetMoviesCopiedToTemporary(false);
  ASSERT_EQ(withAnswer([] { return toFile(5); }, choose(0)), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(qmoImagePickerGetIndex(0)->data)), "raw://" + beside + "/b.mov");
}

TEST_F(ImagePicker, CancelAndBusyAndRefusedRequests) {
  // Cancelled: 0, code 1001, the selection callback hears 0 and is then unregistered.
  ASSERT_EQ(withAnswer([] { return toBuffer(2, &selectionCallback); }, [] { EXPECT_TRUE(pf::pickerCancel()); }), 0);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_IMAGEPICKER_ERR_CANCELLED);
  EXPECT_EQ(gSeen.calls.load(), 0) << "only inside a later yield";
  yield(0);
  EXPECT_EQ(gSeen.calls.load(), 1);
  EXPECT_EQ(gSeen.value.load(), 0);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(qmoNameHash("qmoImagePicker"), QMO_IMAGEPICKER_CALLBACK_SELECTION, nullptr));
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);

  // A picture asked for, a movie chosen: the picker does not offer it.
  ASSERT_EQ(withAnswer([] { return toBuffer(1); },
                       [] {
                         EXPECT_FALSE(pf::pickerChooseItem(1));
                         EXPECT_TRUE(pf::pickerChooseItem(0));
                       }),
            1);

  struct Refused {
    int32_t format, count, code;
  };
  // Both picks, to memory and to a file; the negative counts from -1 to the lowest.
  for (const auto pick : {&qmoImagePickerToBuffer, &qmoImagePickerToFilePath})
    for (const Refused r : {Refused{7, 1, QMO_ERR_PARAM}, Refused{1, -1, QMO_ERR_PARAM},
                            Refused{1, INT32_MIN, QMO_ERR_PARAM}}) {
      const uint64_t shown = pf::pickerShownCount();
      EXPECT_EQ(locked([&] { return pick(r.format, r.count, -1, -1, 0, 0, nullptr); }), -1);
      EXPECT_EQ(pf::pickerShownCount(), shown) << "nothing shown";
      EXPECT_EQ(qmoImagePickerGetErrorString(), nullptr) << "no text, a code recorded or not";
      EXPECT_EQ(qmoImagePickerGetError(), r.code);
    }
}

// A second pick while the first one's picker is up is refused; the first goes on.
TEST_F(ImagePicker, ConcurrentPickIsRefused) {
  int32_t second = 0, code = 0;
  ASSERT_EQ(withAnswer([] { return toBuffer(2); },
                       [&] {
                         // The first caller sleeps without the global lock: a second
                         // request made now finds the picker up.
                         second = qmoImagePickerToBuffer(2, 1, -1, -1, 0, 0, nullptr);
                         code = qmoImagePickerGetError();
                         // A refused format or count comes before the picker that is up.
                         EXPECT_EQ(qmoImagePickerToBuffer(QMO_IMAGEPICKER_NOT_ALLOWED, 1, -1, -1, 0, 0, nullptr), -1);
                         EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM) << "format";
                         EXPECT_EQ(qmoImagePickerToFilePath(2, -1, -1, -1, 0, 0, nullptr), -1);
                         EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM) << "count";
                         EXPECT_TRUE(pf::pickerChooseItem(0));
                       }),
            1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(code, QMO_IMAGEPICKER_ERR_BUSY);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 1);
}

// GetIndex takes 0..count-1 and nothing else; Reset frees every result and returns 0,
// also with none kept.
TEST_F(ImagePicker, GetIndexTakesOnlyKeptResultsAndResetFreesThemAll) {
  EXPECT_EQ(locked([] { return qmoImagePickerReset(); }), QMO_SUCCESS);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(withAnswer([] { return toBuffer(QMO_IMAGEPICKER_PNG); }, choose(0)), QMO_IMAGEPICKER_PICKED);
  for (const int32_t index : {0, 1}) {
    EXPECT_NE(locked([index] { return qmoImagePickerGetIndex(index); }), nullptr) << index;
    EXPECT_EQ(qmoImagePickerGetError(), 0) << index;
  }
  for (const int32_t index : {-1, 2, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(locked([index] { return qmoImagePickerGetIndex(index); }), nullptr) << index;
    EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM) << index;
  }
  EXPECT_EQ(locked([] { return qmoImagePickerReset(); }), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
  EXPECT_EQ(locked([] { return qmoImagePickerGetIndex(0); }), nullptr);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(locked([] { return qmoImagePickerReset(); }), QMO_SUCCESS);
  // A stop of the extension frees them as a Reset does.
  ASSERT_EQ(withAnswer([] { return toBuffer(QMO_IMAGEPICKER_PNG); }, choose(0)), QMO_IMAGEPICKER_PICKED);
  ASSERT_EQ(locked([] {
              qmoExtTerminate();
              qmoExtInit();
              return qmoExtGet("qmoImagePicker", nullptr, 0);
            }),
            QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
}

// The count is only checked: any count that is not negative picks one picture.
TEST_F(ImagePicker, ACountThatIsNotNegativeIsNotOtherwiseUsed) {
  int32_t kept = 0;
  for (const int32_t count : {0, 1, 2, 1000, INT32_MAX}) {
    EXPECT_EQ(withAnswer([count] { return qmoImagePickerToBuffer(QMO_IMAGEPICKER_PNG, count, -1, -1, 300, 300, nullptr); },
                         choose(0)),
              QMO_IMAGEPICKER_PICKED)
        << count;
    EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), ++kept) << count;
  }
  locked([] { return qmoImagePickerReset(); });
}

// Memory that runs short once the person has chosen fails the pick with its code, to
// memory and to a file, and keeps no result.
TEST_F(ImagePicker, ShortMemoryFailsAPickWithItsCode) {
  for (const bool toAFile : {false, true}) {
    SCOPED_TRACE(toAFile);
    const int32_t r = withAnswer(
        [toAFile] {
          qmoMemoryFailNextOSAllocations(1);
          const int32_t v = toAFile ? toFile(QMO_IMAGEPICKER_PNG) : toBuffer(QMO_IMAGEPICKER_PNG);
          qmoMemoryFailNextOSAllocations(0);
          return v;
        },
        choose(0));
    qmoMemoryClearOutOfMemory();
    EXPECT_EQ(r, QMO_IMAGEPICKER_FAILED);
    EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_NO_MEMORY);
    EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
  }
}

// The selection callback of every way a pick ends hears a pointer to the 32-bit value the
// pick returned, and NULL beside it: picked to memory or to a file, cancelled, dismissed
// by a touch outside a tablet's popover, given up, short of memory, its file not written.
struct Selection {
  std::atomic<int> calls{0};
  std::atomic<int32_t> value{-99};
  std::atomic<bool> userNull{false};
};
Selection gSelection;
int32_t selectionHeard(void* data, void* user) noexcept {
  gSelection.value.store(data != nullptr ? *static_cast<const int32_t*>(data) : -98);
  gSelection.userNull.store(user == nullptr);
  gSelection.calls.fetch_add(1);
  return 0;
}
TEST_F(ImagePicker, TheSelectionCallbackHearsWhatThePickReturned) {
  const auto toMemory = [] { return toBuffer(2, &selectionHeard); };
  const auto toAFile = [] { return qmoImagePickerToFilePath(2, 1, -1, -1, 300, 300, &selectionHeard); };
  const struct {
    const char* how;
    std::function<int32_t()> pick;
    std::function<void()> answer;
    int32_t returned;
  } cases[] = {
      {"picked to memory", toMemory, choose(0), QMO_IMAGEPICKER_PICKED},
      {"picked to a file", toAFile, choose(0), QMO_IMAGEPICKER_PICKED},
      {"cancelled", toMemory, [] { EXPECT_TRUE(pf::pickerCancel()); }, QMO_IMAGEPICKER_CANCELLED},
      {"dismissed on a tablet",
       [&] {
         pf::DeviceDescription tablet;
         tablet.idiom = pf::kIdiomPad;
         pf::UIDevice::currentDevice().configure(tablet);
         const int32_t r = toMemory();
         pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
         return r;
       },
       [] { EXPECT_TRUE(pf::pickerDismissPopover()); }, QMO_IMAGEPICKER_CANCELLED},
      {"given up", toMemory, [] { quillon::test::gTerminating.store(true); }, QMO_IMAGEPICKER_FAILED},
      {"short of memory",
       [&] {
         qmoMemoryFailNextOSAllocations(1);
         const int32_t r = toMemory();
         qmoMemoryFailNextOSAllocations(0);
         qmoMemoryClearOutOfMemory();
         return r;
       },
       choose(0), QMO_IMAGEPICKER_FAILED},
      {"file not written",
       [&] {
         useTinyPicture();
         quillon::test::FullDisk full;
         return toAFile();
       },
       choose(0), QMO_IMAGEPICKER_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    gSelection.calls.store(0);
    gSelection.userNull.store(false);
    const int32_t r = withAnswer(c.pick, c.answer);
    quillon::test::gTerminating.store(false);
    EXPECT_EQ(r, c.returned);
    EXPECT_EQ(gSelection.calls.load(), 0) << "not inside the pick: in a later yield";
    EXPECT_TRUE(quillon::test::eventually([&] {
      yield(0);
      return gSelection.calls.load() > 0;
    }));
    EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_IMAGEPICKER_EXT_HASH, QMO_IMAGEPICKER_CALLBACK_SELECTION, nullptr,
                                          nullptr))
        << "removed once it has run";
    yield(0);
    EXPECT_EQ(gSelection.calls.load(), 1);
    EXPECT_EQ(gSelection.value.load(), c.returned);
    EXPECT_TRUE(gSelection.userNull.load());
    EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); }));
  }
}

// With no folder set and no QUILLON_PHOTO_LIBRARY, the library is Media/Library in the
// data folder; the variable, when set, names it.
TEST_F(ImagePicker, TheLibraryIsMediaLibraryInTheDataFolderUnlessTheVariableNamesOne) {
  const char* const was = std::getenv("QUILLON_PHOTO_LIBRARY");
  const std::string saved = was != nullptr ? was : "";
  pf::pickerSetLibraryFolder("");
  ::unsetenv("QUILLON_PHOTO_LIBRARY");
  EXPECT_EQ(pf::pickerLibraryFolder(), root_ + "/data/Media/Library");
  ::setenv("QUILLON_PHOTO_LIBRARY", (root_ + "/named").c_str(), 1);
  EXPECT_EQ(pf::pickerLibraryFolder(), root_ + "/named");
  if (was != nullptr) {
    ::setenv("QUILLON_PHOTO_LIBRARY", saved.c_str(), 1);
  } else {
    ::unsetenv("QUILLON_PHOTO_LIBRARY");
  }
}

// The script's "picker <index>" chooses among the library's pictures (.png, .jpg, .jpeg)
// and movies (.mov, .mp4, .m4v), the extension in either case, in name order byte by byte
// (capitals first), whatever order the files were made in; other files are not offered.
// An index past the last chooses nothing and says so, and the pick waits on until a
// later step answers it.
TEST_F(ImagePicker, TheScriptsPickerIndexCountsPicturesAndMoviesInNameOrder) {
  const std::string folder = root_ + "/ordered";
  std::filesystem::create_directories(folder);
  std::ifstream picture(root_ + "/library/a.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
  const char* const made[] = {"e.mp4", "c.png", "a.mov", "d.m4v", "b.jpg", "f.txt", "g.jpeg", "h.gif",
                              "Z.PNG", "Y.MOV", "X.M4V", "W.MP4", "V.JPEG", "U.JPG"};
  for (const char* name : made) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    const bool picture = ext == ".png" || ext == ".jpg" || ext == ".jpeg";
    std::ofstream(folder + "/" + name, std::ios::binary) << (picture ? png : std::string("movie ") + name);
  }
  pf::pickerSetLibraryFolder(folder);
  // In name order: U.JPG, V.JPEG, W.MP4, X.M4V, Y.MOV, Z.PNG, a.mov, b.jpg, c.png, d.m4v,
  // e.mp4, g.jpeg (f.txt and h.gif are not offered).
  const struct {
    int index;
    const char* movie;  // nullptr: a picture
  } items[] = {{0, nullptr},        {1, nullptr},       {2, "movie W.MP4"}, {3, "movie X.M4V"},
               {4, "movie Y.MOV"},  {5, nullptr},       {6, "movie a.mov"}, {7, nullptr},
               {8, nullptr},        {9, "movie d.m4v"}, {10, "movie e.mp4"}, {11, nullptr}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.index);
    quillon::test::LogCapture log;
    quillon::platform::Script script;
    quillon::platform::ScriptError error;
    ASSERT_TRUE(script.parse("picker 12\npicker " + std::to_string(item.index) + "\n", &error)) << error.message;
    const uint64_t before = pf::pickerShownCount();
    std::atomic<bool> ran{false};
    std::thread person([&] {
      if (quillon::test::eventually([&] { return pf::pickerShownCount() > before; })) ran.store(script.run());
    });
    const int32_t r = locked([] { return qmoImagePickerToBuffer(QMO_IMAGEPICKER_ANY, 1, -1, -1, 300, 300, nullptr); });
    person.join();
    ASSERT_TRUE(ran.load());
    ASSERT_EQ(r, QMO_IMAGEPICKER_PICKED);
    EXPECT_NE(log.text().find("input: no picker item to choose"), std::string::npos) << log.text();
    const qmoImagePickerResult* got = locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
    ASSERT_NE(got, nullptr);
    if (item.movie == nullptr) {
      EXPECT_EQ(got->format, QMO_IMAGEPICKER_JPEG);
    } else {
      EXPECT_EQ(got->format, QMO_IMAGEPICKER_MOVIE);
      EXPECT_EQ(std::string(static_cast<const char*>(got->data), got->size), item.movie);
    }
  }
  // An item of a kind the picker does not offer (a picture, to a pick of movies only) is
  // not chosen either, said as for an index past the last; the pick waits on.
  quillon::test::LogCapture log;
  quillon::platform::Script script;
  quillon::platform::ScriptError error;
  ASSERT_TRUE(script.parse("picker 0\npicker 2\n", &error)) << error.message;
  const uint64_t before = pf::pickerShownCount();
  std::atomic<bool> ran{false};
  std::thread person([&] {
    if (quillon::test::eventually([&] { return pf::pickerShownCount() > before; })) ran.store(script.run());
  });
  const int32_t r =
      locked([] { return qmoImagePickerToBuffer(QMO_IMAGEPICKER_MOVIE, 1, -1, -1, 300, 300, nullptr); });
  person.join();
  ASSERT_TRUE(ran.load());
  ASSERT_EQ(r, QMO_IMAGEPICKER_PICKED);
  EXPECT_NE(log.text().find("input: no picker item to choose\n"), std::string::npos) << log.text();
  const qmoImagePickerResult* got = locked([] { return qmoImagePickerGetIndex(qmoImagePickerGetCount() - 1); });
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(got->data), got->size), "movie W.MP4");
}

uint64_t pickOnThread(void* result) {
  static_cast<std::atomic<int32_t>*>(result)->store(
      locked([] { return qmoImagePickerToBuffer(2, 1, -1, -1, 300, 300, nullptr); }));
  return 0;
}

// Nobody answers and the pick gives up its wait: the application terminates, a quit is
// requested, or the picking thread is cancelled. The pick fails with no code, its picker is taken down,
// and the next pick is not refused as busy.
TEST_F(ImagePicker, AGivenUpPickFailsAndLeavesTheNextOneFree) {
  struct GiveUp {
    const char* why;
    std::function<int32_t()> pick;
  };
  const GiveUp cases[] = {
      {"the application terminates",
       [&] {
         const int32_t r = withAnswer([] { return toBuffer(2); }, [] { quillon::test::gTerminating.store(true); });
         quillon::test::gTerminating.store(false);
         return r;
       }},
      {"a quit is requested",
       [&] {
         const int32_t r = withAnswer([] { return toBuffer(2); }, [] { qmoDeviceRequestQuit(); });
         g_qmoDeviceGlobals.quitRequested.store(0);
         return r;
       }},
      {"the thread is cancelled",
       [&] {
         std::atomic<int32_t> result{99};
         const uint64_t before = pf::pickerShownCount();
         const qmoThreadHandle thread = spawn(pickOnThread, &result);
         EXPECT_NE(thread, 0u);
         EXPECT_TRUE(quillon::test::eventually([&] { return pf::pickerShownCount() > before; }));
         EXPECT_EQ(locked([&] { return qmoThreadCancel(thread); }), QMO_SUCCESS);
         EXPECT_EQ(join(thread), QMO_SUCCESS);
         return result.load();
       }},
  };
  for (const GiveUp& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.pick(), QMO_IMAGEPICKER_FAILED);
    EXPECT_EQ(qmoImagePickerGetError(), 0);
    EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); })) << "the picker left on screen goes";
    EXPECT_EQ(withAnswer([] { return toBuffer(2); }, choose(0)), 1) << "the next pick is shown and answered";
  }
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 3);
}

// The picker shows in a popover only on a tablet. On a phone, as the headless device
// is, there is no popover to dismiss; on a tablet a touch outside it ends the pick
// with nothing picked.
TEST_F(ImagePicker, OnlyATabletsPickerHasAPopoverThatATouchOutsideDismisses) {
  EXPECT_EQ(pf::UIDevice::currentDevice().userInterfaceIdiom(), pf::kIdiomPhone) << "the default device";
  ASSERT_EQ(withAnswer([] { return toBuffer(2); },
                       [] {
                         EXPECT_FALSE(pf::pickerDismissPopover());
                         EXPECT_TRUE(pf::pickerCancel());
                       }),
            0);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_IMAGEPICKER_ERR_CANCELLED);
  // The script's "picker dismiss" on the phone, with the picker up, says there is no
  // popover; the pick goes on until "picker cancel".
  {
    quillon::test::LogCapture log;
    quillon::platform::Script script;
    quillon::platform::ScriptError error;
    ASSERT_TRUE(script.parse("picker dismiss\npicker cancel\n", &error)) << error.message;
    const uint64_t before = pf::pickerShownCount();
    std::atomic<bool> ran{false};
    std::thread person([&] {
      if (quillon::test::eventually([&] { return pf::pickerShownCount() > before; })) ran.store(script.run());
    });
    EXPECT_EQ(locked([] { return toBuffer(2); }), 0);
    person.join();
    ASSERT_TRUE(ran.load());
    EXPECT_NE(log.text().find("input: no picker popover to dismiss\n"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("input: no picker to cancel"), std::string::npos) << log.text();
    EXPECT_EQ(qmoImagePickerGetError(), QMO_IMAGEPICKER_ERR_CANCELLED);
  }

  pf::DeviceDescription tablet;
  tablet.idiom = pf::kIdiomPad;
  pf::UIDevice::currentDevice().configure(tablet);
  EXPECT_EQ(withAnswer([] { return toBuffer(2); }, [] { EXPECT_TRUE(pf::pickerDismissPopover()); }), 0);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
  pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
}

// On a tablet the pick places its popover by x, y, width and height: x -1 is half the
// surface's width less half of width, y -1 half the surface's height plus 260; a
// rectangle wholly off the screen gives a 400 x 400 one in the screen's middle.
TEST_F(ImagePicker, ATabletsPopoverIsPlacedAsThePickAsks) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  // A surface tall enough that the rectangle y -1 gives lies on the screen.
  ASSERT_EQ(locked([] { return qmoSurfaceSetSize(1, 400, 600, 0); }), QMO_SUCCESS);
  const int32_t sw = qmoSurfaceGetInt(0), sh = qmoSurfaceGetInt(1), nw = qmoSurfaceGetInt(4), nh = qmoSurfaceGetInt(5);
  ASSERT_EQ(sw, 400);
  ASSERT_EQ(sh, 600);
  ASSERT_LE(sh / 2 + 260, nh);
  const pf::Rect middle{{double(nw / 2 - 200), double(nh / 2 - 200)}, {400, 400}};
  const struct {
    const char* what;
    int32_t x, y, width, height;
    pf::Rect expected;
  } cases[] = {
      {"x and y -1", -1, -1, 300, 300, {{double(sw / 2 - 150), double(sh / 2 + 260)}, {300, 300}}},
      {"x -1", -1, 30, 100, 50, {{double(sw / 2 - 50), 30}, {100, 50}}},
      {"y -1", 20, -1, 100, 50, {{20, double(sh / 2 + 260)}, {100, 50}}},
      {"as asked", 20, 30, 100, 50, {{20, 30}, {100, 50}}},
      {"left of the screen", -500, 30, 100, 50, middle},
      {"below the screen", 20, nh + 1, 100, 50, middle},
  };
  pf::DeviceDescription tablet;
  tablet.idiom = pf::kIdiomPad;
  pf::UIDevice::currentDevice().configure(tablet);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(withAnswer([&] { return qmoImagePickerToBuffer(2, 1, c.x, c.y, c.width, c.height, nullptr); },
                         [] { EXPECT_TRUE(pf::pickerDismissPopover()); }),
              QMO_IMAGEPICKER_CANCELLED);
    const pf::Rect r = pf::pickerLastPopoverRect();
    EXPECT_EQ(r.origin.x, c.expected.origin.x);
    EXPECT_EQ(r.origin.y, c.expected.origin.y);
    EXPECT_EQ(r.size.width, c.expected.size.width);
    EXPECT_EQ(r.size.height, c.expected.size.height);
  }
  pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
}

TEST(ImagePickerPopover, RectangleFromTheRequestOrCentred) {
  struct Case {
    int32_t requested[4];
    int32_t expected[4];
  };
  // Surface 320 x 480, native 640 x 960.
  const Case cases[] = {
      {{-1, -1, 300, 300}, {10, 500, 300, 300}},      // defaults: centred across, 260 below the middle
      {{20, 30, 100, 50}, {20, 30, 100, 50}},         // as asked
      {{-500, 30, 100, 50}, {120, 280, 400, 400}},    // entirely left of the screen
      {{20, 961, 100, 50}, {120, 280, 400, 400}},     // below it
      {{640, 960, 10, 10}, {640, 960, 10, 10}},       // the corner still counts
  };
  for (const Case& c : cases) {
    int32_t out[4];
    qmoImagePickerPopoverRect(c.requested, 320, 480, 640, 960, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(c.expected, c.expected + 4)) << c.requested[0];
  }
}

class ImagePickerGallery : public ImagePicker {
 protected:
  qmoImagePickerResult record(int32_t format, const void* data, uint32_t size, uint8_t isFile) {
    return {format, const_cast<void*>(data), size, isFile};
  }
  qmoResult save(qmoImagePickerResult* r) {
    return locked([&] { return qmoImagePickerSaveToGallery(r, reinterpret_cast<qmoCallback>(reinterpret_cast<void*>(&savedCallback))); });
  }
  // Waits for the album's answer to reach the callback.
  bool answered(int calls) {
    return quillon::test::eventually([&] {
      gInYield.store(true);
      yield(0);
      gInYield.store(false);
      return gSeen.calls.load() >= calls;
    });
  }
};

TEST_F(ImagePickerGallery, PicturesAndMoviesReachTheAlbum) {
  ASSERT_EQ(withAnswer([] { return toBuffer(1); }, choose(0)), 1);
  qmoImagePickerResult* jpeg = qmoImagePickerGetIndex(0);
  const uint32_t id = qmoNameHash("qmoImagePicker");
  gSavedOutsideAYield.store(0);
  gSavedWithUserData.store(0);
  ASSERT_EQ(save(jpeg), QMO_SUCCESS);
  EXPECT_TRUE(qmoEdkCallbacksIsRegistered(id, QMO_IMAGEPICKER_CALLBACK_SAVED, jpeg)) << "registered on the result";
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(gSeen.value.load(), 0);
  EXPECT_EQ(gSavedRecord.load(), jpeg);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(id, QMO_IMAGEPICKER_CALLBACK_SAVED, jpeg)) << "removed once it has run";
  yield(0);
  EXPECT_EQ(gSeen.calls.load(), 1) << "once";

  // A movie in memory goes through a temporary file of its own, gone once saved; the
  // program's own file of the name such a file might have is left alone.
  std::ofstream(tmpDir() + "tmpmov.mov") << "mine";
  const std::string movie = kMovieBytes;
  qmoImagePickerResult inMemory = record(5, movie.data(), uint32_t(movie.size()), 0);
  ASSERT_EQ(save(&inMemory), QMO_SUCCESS);
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(gSeen.value.load(), 0);
  std::string left;
  std::ifstream(tmpDir() + "tmpmov.mov") >> left;
  EXPECT_EQ(left, "mine");
  std::filesystem::remove(tmpDir() + "tmpmov.mov");
  EXPECT_TRUE(std::filesystem::is_empty(tmpDir()));

  // A movie file in the temporary drive.
  std::filesystem::copy_file(root_ + "/library/b.mov", tmpDir() + "m.mov");
  const char path[] = "tmp://m.mov";
  qmoImagePickerResult file = record(5, path, sizeof path, 1);
  ASSERT_EQ(save(&file), QMO_SUCCESS);
  ASSERT_TRUE(answered(3));
  EXPECT_EQ(pf::albumItems().size(), 3u);

  // The album fails: the callback hears 6.
  pf::albumSetFailing(true);
  ASSERT_EQ(save(jpeg), QMO_SUCCESS);
  ASSERT_TRUE(answered(4));
  EXPECT_EQ(gSeen.value.load(), QMO_ERR_SYSTEM);
  EXPECT_EQ(gSavedOutsideAYield.load(), 0) << "each ran inside a yield";
  EXPECT_EQ(gSavedWithUserData.load(), 0) << "NULL after the code";
}

// With no folder named, the picker offers Media/Library of the data folder and the
// album keeps what is saved in Media/Album there.
TEST_F(ImagePickerGallery, WithoutNamedFoldersTheLibraryAndTheAlbumAreInTheDataFolder) {
  ASSERT_EQ(std::getenv("QUILLON_PHOTO_LIBRARY"), nullptr);
  pf::pickerSetLibraryFolder("");
  pf::albumSetFolder("");
  const std::string media = root_ + "/data/Media/";
  // Checked first: a pick from a library the picker does not offer would wait for ever.
  ASSERT_EQ(pf::pickerLibraryFolder(), media + "Library");
  ASSERT_EQ(pf::albumFolder(), media + "Album");
  std::filesystem::create_directories(media + "Library");
  std::filesystem::copy_file(root_ + "/library/a.png", media + "Library/a.png");
  ASSERT_EQ(withAnswer([] { return toBuffer(QMO_IMAGEPICKER_PNG); }, choose(0)), QMO_IMAGEPICKER_PICKED);
  ASSERT_EQ(save(qmoImagePickerGetIndex(0)), QMO_SUCCESS);
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(gSeen.value.load(), 0);
  std::vector<std::string> saved;
  for (const auto& e : std::filesystem::directory_iterator(media + "Album")) saved.push_back(e.path().extension());
  EXPECT_EQ(saved, std::vector<std::string>{".png"});
}

TEST_F(ImagePickerGallery, RefusedSavesLeaveNoRegistration) {
  std::filesystem::create_directories(root_ + "/data/secret");
  std::filesystem::copy_file(root_ + "/library/a.png", root_ + "/data/secret/a.png");
  const char traversal[] = "tmp://../secret/a.png";
  const char bytes[] = "x";
  std::filesystem::create_directories(tmpDir() + "folder.png");
  ASSERT_EQ(::mkfifo((tmpDir() + "pipe.png").c_str(), 0600), 0);
  std::ofstream(tmpDir() + "notes.txt") << "not a movie";
  const char missing[] = "tmp://missing.png", folder[] = "tmp://folder.png", pipe[] = "tmp://pipe.png",
             device[] = "raw:///dev/zero", missingMovie[] = "tmp://missing.mov", textMovie[] = "tmp://notes.txt";
  const std::string rawPipe = "raw://" + tmpDir() + "pipe.png", rawFolder = "raw://" + tmpDir() + "folder.png";
  struct Case {
    qmoImagePickerResult r;
    int32_t code;
  };
  Case cases[] = {
      {record(1, traversal, sizeof traversal, 1), QMO_ERR_PARAM},  // would leave its drive
      {record(0, bytes, sizeof bytes, 0), QMO_ERR_PARAM},          // "any" is no format to save
      {record(7, bytes, sizeof bytes, 0), QMO_ERR_PARAM},          // nor is "not allowed"
      {record(1, nullptr, 4, 0), QMO_ERR_PARAM},
      {record(5, missingMovie, sizeof missingMovie, 1), QMO_ERR_PARAM},  // movies the album refuses
      {record(5, textMovie, sizeof textMovie, 1), QMO_ERR_PARAM},
      {record(1, bytes, sizeof bytes, 0), QMO_ERR_SYSTEM},         // not a picture
      {record(1, missing, sizeof missing, 1), QMO_ERR_SYSTEM},     // pictures that cannot be read
      {record(2, folder, sizeof folder, 1), QMO_ERR_SYSTEM},
      {record(1, pipe, sizeof pipe, 1), QMO_ERR_SYSTEM},           // no writer is waited for
      {record(1, device, sizeof device, 1), QMO_ERR_SYSTEM},       // nor a device read
      {record(1, rawPipe.c_str(), uint32_t(rawPipe.size() + 1), 1), QMO_ERR_SYSTEM},
      {record(1, rawFolder.c_str(), uint32_t(rawFolder.size() + 1), 1), QMO_ERR_SYSTEM},
  };
  const uint32_t id = qmoNameHash("qmoImagePicker");
  for (Case& c : cases) {
    EXPECT_EQ(save(&c.r), QMO_FAILURE) << c.code;
    EXPECT_EQ(qmoImagePickerGetError(), c.code);
    EXPECT_FALSE(qmoEdkCallbacksIsRegistered(id, QMO_IMAGEPICKER_CALLBACK_SAVED, &c.r));
  }
  EXPECT_EQ(save(nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_PARAM);
  // A movie in memory whose temporary file cannot be written: QMO_ERR_SYSTEM, and no
  // temporary file is left.
  const std::string movie = kMovieBytes;
  qmoImagePickerResult inMemory = record(5, movie.data(), uint32_t(movie.size()), 0);
  {
    quillon::test::FullDisk full;
    EXPECT_EQ(save(&inMemory), QMO_FAILURE);
  }
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_SYSTEM);
  EXPECT_FALSE(qmoEdkCallbacksIsRegistered(id, QMO_IMAGEPICKER_CALLBACK_SAVED, &inMemory));
  for (const auto& e : std::filesystem::directory_iterator(tmpDir()))
    EXPECT_EQ(e.path().filename().string().rfind("tmpmov", 0), std::string::npos) << e.path();
  EXPECT_TRUE(pf::albumItems().empty());
}

}  // namespace


namespace {

// Memory that runs short as a save begins, for each kind of save (a picture or a movie,
// held in memory or named by a file): the save fails with QMO_ERR_NO_MEMORY and nothing
// reaches the album. The album's half is called on this thread, where the allocations
// are made to fail.
TEST_F(ImagePickerGallery, ShortMemoryFailsEachKindOfSaveWithNoMemory) {
  if (!quillon::test::kCanFailNew) GTEST_SKIP() << "this build keeps the race checker's operator new";
  std::filesystem::copy_file(root_ + "/library/a.png", tmpDir() + "a.png");
  std::filesystem::copy_file(root_ + "/library/b.mov", tmpDir() + "m.mov");
  std::ifstream in(root_ + "/library/a.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string movie = kMovieBytes;
  const char pictureFile[] = "tmp://a.png", movieFile[] = "tmp://m.mov";
  const struct {
    const char* what;
    int32_t format;
    const void* data;
    uint32_t size;
    uint8_t isFile;
  } cases[] = {
      {"a picture in memory", QMO_IMAGEPICKER_PNG, png.data(), uint32_t(png.size()), 0},
      {"a picture file", QMO_IMAGEPICKER_PNG, pictureFile, sizeof pictureFile, 1},
      {"a movie in memory", QMO_IMAGEPICKER_MOVIE, movie.data(), uint32_t(movie.size()), 0},
      {"a movie file", QMO_IMAGEPICKER_MOVIE, movieFile, sizeof movieFile, 1},
  };
  const uint32_t id = qmoNameHash("qmoImagePicker");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmoImagePickerResult r = record(c.format, c.data, c.size, c.isFile);
    quillon::test::failNextNewOnThisThread(1);
    const uint64_t answer = qmoImagePickerSaveToGallery_platform(
        c.format == QMO_IMAGEPICKER_MOVIE ? 1 : 0, c.isFile, uint64_t(reinterpret_cast<uintptr_t>(c.data)), c.size,
        uint64_t(reinterpret_cast<uintptr_t>(&r)), id, 0, 0, 0, 0, 0, 0);
    quillon::test::failNextNewOnThisThread(0);
    EXPECT_EQ(answer, uint64_t(QMO_FAILURE));
    EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_NO_MEMORY);
  }
  EXPECT_TRUE(pf::albumItems().empty());
}

}  // namespace

namespace {

// A movie picked to memory whose file cannot be read once it is chosen: the pick fails
// with QMO_ERR_SYSTEM and keeps no result. The picking thread applies the choice under
// the global lock, so holding the lock while the movie is chosen and its file removed
// orders the two.
TEST_F(ImagePicker, AMovieWhoseFileCannotBeReadFailsAPickToMemoryWithASystemError) {
  std::atomic<bool> chosen{false};
  const int32_t picked = withTheMovieGoneOnceChosen([] { return toBuffer(QMO_IMAGEPICKER_MOVIE); }, &chosen);
  EXPECT_TRUE(chosen.load());
  EXPECT_EQ(picked, QMO_IMAGEPICKER_FAILED);
  EXPECT_EQ(qmoImagePickerGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(locked([] { return qmoImagePickerGetCount(); }), 0);
}

}  // namespace
