// The picker on the UI thread (presentation, the person's answers) and the apply step
// on the calling thread that encodes and stores what was chosen.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/edk/edk.h"
#include "core/file/file.h"
#include "core/surface/surface.h"
#include "media/imagepicker/imagepicker.h"
#include "media/imagepicker/imagepicker_platform.h"
#include "platform/picker/picker.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"

namespace pf = quillon::platform;

const char* const qmoUTTypeImage = pf::kUTTypeImage;
const char* const qmoUTTypeMovie = pf::kUTTypeMovie;
const char* const qmoUTTypeJPEG = pf::kUTTypeJPEG;
const char* const qmoUTTypePNG = pf::kUTTypePNG;
const char* const qmoUTTypeBMP = pf::kUTTypeBMP;

namespace {

constexpr double kJpegQuality = 0.9;
constexpr size_t kPictureNameRoom = 25;  // "camimage", twelve digits, extension, terminator

class PickerDelegate;
class PopoverDelegate;

// The current pick's delegate: set by the UI thread as it shows the picker, taken by the
// calling thread once the in-interface flag has cleared, or (given up) by the UI thread.
std::shared_ptr<PickerDelegate> gCurrent;
// Guards gCurrent and the caller's result and in-interface storage held by the delegate.
std::mutex gCallerLock;
std::unique_ptr<pf::UIPopoverController> gPopover;
std::unique_ptr<PopoverDelegate> gPopoverDelegate;

std::shared_ptr<PickerDelegate> current() {
  std::lock_guard<std::mutex> lock(gCallerLock);
  return gCurrent;
}

// Swaps the current delegate for d (null: none) and gives back the one it held.
std::shared_ptr<PickerDelegate> exchangeCurrent(std::shared_ptr<PickerDelegate> d) {
  std::lock_guard<std::mutex> lock(gCallerLock);
  gCurrent.swap(d);
  return d;
}

void dismissPicker(pf::UIImagePickerController* picker, bool animated) {
  if (picker == nullptr) return;
  if (picker->presentingViewController() != nullptr)
    picker->dismissViewControllerAnimatedCompletion(animated, nullptr);
  else
    picker->viewWillDisappear(animated);
}

// Releases the popover later on the UI loop: it may be the caller on the stack.
void releasePopover() {
  if (!gPopover) return;
  if (gPopover->isPopoverVisible()) gPopover->dismissPopoverAnimated(false);
  pf::RunLoop::main().post([p = std::shared_ptr<pf::UIPopoverController>(std::move(gPopover)),
                            d = std::shared_ptr<PopoverDelegate>(std::move(gPopoverDelegate))] {});
}

class PickerDelegate : public pf::UIImagePickerControllerDelegate {
 public:
  bool toFile = false;
  int32_t outFilePathLen = 0;
  const char* imageOutputType = pf::kUTTypeJPEG;
  int32_t* result = nullptr;
  uint8_t* inGUI = nullptr;
  qmoImagePickerMemoryHandler memoryHandler = nullptr;
  qmoImagePickerFileHandler fileHandler = nullptr;
  char* outFilePath = nullptr;
  uint32_t deviceId = 0;
  std::shared_ptr<pf::UIImagePickerController> picker;
  pf::PickedMediaInfo info;
  bool mediaWasSelected = false;
  bool cancelled = false;

  // A caller that gave up its wait takes these away (see qmoImagePickerAbandon): the
  // picker may still answer later, and its caller's storage may be gone by then.
  void setResult(int32_t value) {
    std::lock_guard<std::mutex> lock(gCallerLock);
    if (result != nullptr) std::atomic_ref<int32_t>(*result).store(value);
  }
  void leave() {
    std::lock_guard<std::mutex> lock(gCallerLock);
    if (inGUI != nullptr) std::atomic_ref<uint8_t>(*inGUI).store(0);
  }
  bool abandoned() {
    std::lock_guard<std::mutex> lock(gCallerLock);
    return inGUI == nullptr;
  }

  void imagePickerControllerDidFinishPickingMediaWithInfo(pf::UIImagePickerController* p,
                                                          const pf::PickedMediaInfo& picked) override {
    mediaWasSelected = true;
    info = picked;
    p->delegate = nullptr;
    if (gPopover)
      releasePopover();
    else
      dismissPicker(p, true);
    leave();
  }

  // The code is recorded by the apply step on the calling thread, so that the caller
  // reads it as soon as its request returns.
  void imagePickerControllerDidCancel(pf::UIImagePickerController* p) override {
    setResult(0);
    cancelled = true;
    if (gPopover)
      releasePopover();
    else
      dismissPicker(p, true);
    p->delegate = nullptr;
    leave();
  }

  void apply();
  void storeFile(const std::vector<uint8_t>& bytes);
  void storeMovieFile();
};

class PopoverDelegate : public pf::UIPopoverControllerDelegate {
 public:
  void popoverControllerDidDismissPopover(pf::UIPopoverController*) override {
    const std::shared_ptr<PickerDelegate> d = current();
    if (d) d->setResult(0);
    releasePopover();
    if (d) d->leave();
  }
};

// UI thread: takes down what is left on screen of a pick whose caller gave up its wait.
// Nobody waits for the person's answer any more, and the next pick may be shown.
void endAbandoned(const std::shared_ptr<PickerDelegate>& d) {
  if (d->picker) {
    d->picker->delegate = nullptr;
    if (gPopover && gPopover->contentViewController() == d->picker)
      releasePopover();
    else
      dismissPicker(d->picker.get(), false);
  }
  std::lock_guard<std::mutex> lock(gCallerLock);
  if (gCurrent == d) gCurrent.reset();
}

pf::Rect popoverRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t requested[4] = {x, y, width, height};
  int32_t r[4];
  qmoImagePickerPopoverRect(requested, qmoSurfaceGetInt(0), qmoSurfaceGetInt(1), qmoSurfaceGetInt(4),
                            qmoSurfaceGetInt(5), r);
  return {{double(r[0]), double(r[1])}, {double(r[2]), double(r[3])}};
}

// The host directory of the temporary drive, with a trailing separator; empty when the
// drive has none.
std::string temporaryHostDirectory() {
  char host[1024];
  if (qmoFileTranslateSysPath(QMO_FILE_SLOT_TMP, qmoEdkIPhoneGetTempPathPrefix(), host, sizeof host) != QMO_SUCCESS ||
      host[0] == '\0')
    return {};
  std::string dir = host;
  if (dir.back() != '/') dir += '/';
  return dir;
}

void PickerDelegate::storeFile(const std::vector<uint8_t>& bytes) {
  const char* prefix = qmoEdkIPhoneGetTempPathPrefix();
  const size_t room = std::strlen(prefix) + kPictureNameRoom;
  char* path = outFilePath;
  size_t pathRoom = size_t(outFilePathLen);
  if (fileHandler != nullptr) {
    path = static_cast<char*>(qmoEdkMallocOS(room, 0));
    pathRoom = room;
    if (path == nullptr) {
      qmoEdkErrorSet(deviceId, QMO_ERR_NO_MEMORY, 1);
      return setResult(-1);
    }
  }
  if (path == nullptr || pathRoom < room) {
    qmoEdkErrorSet(deviceId, QMO_ERR_PARAM, 1);
    return setResult(-1);
  }
  char name[32];
  qmoImagePickerPictureName(name, sizeof name);
  std::snprintf(path, pathRoom, "%s%s%s", prefix, name,
                std::strcmp(imageOutputType, pf::kUTTypeJPEG) == 0 ? ".jpg" : ".png");
  setResult(1);
  qmoFile* f = qmoFileOpen(path, "w");
  bool written = f != nullptr && qmoFileWrite(bytes.data(), 1, uint32_t(bytes.size()), f) == bytes.size();
  // Buffered bytes reach the disk at the close: a full disk may show first there.
  if (f != nullptr && qmoFileClose(f) != QMO_SUCCESS) written = false;
  if (!written) {
    setResult(-1);
    qmoEdkErrorSet(deviceId, QMO_ERR_SYSTEM, 1);
    qmoEdkErrorSetString("Error writing to file, use qmoFileGetError");
    if (fileHandler != nullptr) qmoEdkFreeOS(path);
    return;
  }
  if (fileHandler != nullptr) setResult(fileHandler(path, imageOutputType) == QMO_SUCCESS ? 1 : -1);
}

void PickerDelegate::storeMovieFile() {
  // A copy inside the temporary directory keeps its drive; anything else is a host path.
  const std::string tmp = temporaryHostDirectory();
  const std::string& host = info.mediaURL;
  std::string runtime;
  if (!tmp.empty() && host.size() > tmp.size() && host.compare(0, tmp.size(), tmp) == 0)
    runtime = std::string(qmoEdkIPhoneGetTempPathPrefix()) + host.substr(tmp.size());
  else
    runtime = "raw://" + host;
  char* path = outFilePath;
  if (fileHandler != nullptr) {
    path = static_cast<char*>(qmoEdkMallocOS(runtime.size() + 1, 0));
    if (path == nullptr) {
      qmoEdkErrorSet(deviceId, QMO_ERR_NO_MEMORY, 1);
      return setResult(-1);
    }
  } else if (path == nullptr || runtime.size() + 1 > size_t(outFilePathLen)) {
    qmoEdkErrorSet(deviceId, QMO_ERR_PARAM, 1);
    qmoEdkErrorSetString("filepathbufferUTF8 too short for file generated by camera UI");
    return setResult(-1);
  }
  std::memcpy(path, runtime.c_str(), runtime.size() + 1);
  setResult(1);
  if (fileHandler != nullptr) setResult(fileHandler(path, pf::kUTTypeMovie) == QMO_SUCCESS ? 1 : -1);
}

void PickerDelegate::apply() {
  if (cancelled) qmoEdkErrorSet(deviceId, QMO_IMAGEPICKER_ERR_CANCELLED, 1);
  if (!mediaWasSelected) return;
  if (info.mediaType == pf::kUTTypeImage) {
    if (!info.originalImage) return setResult(-1);
    const bool jpeg = std::strcmp(imageOutputType, pf::kUTTypeJPEG) == 0;
    const std::vector<uint8_t> bytes = jpeg ? pf::UIImageJPEGRepresentation(*info.originalImage, kJpegQuality)
                                            : pf::UIImagePNGRepresentation(*info.originalImage);
    if (bytes.empty()) {
      qmoEdkErrorSet(deviceId, QMO_ERR_SYSTEM, 1);
      return setResult(-1);
    }
    if (!toFile) return setResult(memoryHandler(bytes.data(), uint32_t(bytes.size()), imageOutputType) == QMO_SUCCESS ? 1 : -1);
    return storeFile(bytes);
  }
  if (toFile) return storeMovieFile();
  std::string bytes;
  if (!pf::readWholeFile(info.mediaURL, bytes)) {
    qmoEdkErrorSet(deviceId, QMO_ERR_SYSTEM, 1);
    return setResult(-1);
  }
  setResult(memoryHandler(bytes.data(), uint32_t(bytes.size()), pf::kUTTypeMovie) == QMO_SUCCESS ? 1 : -1);
}

}  // namespace

extern "C" {

void qmoIOSImagePicker_real(int32_t source, uint32_t extension, int32_t allowsEditing, const char* const* mediaTypes,
                            const char* imageOutputType, int32_t toFile, uint8_t* inInterface, int32_t* result,
                            char* outPath, int32_t outPathLength, qmoImagePickerMemoryHandler memoryHandler,
                            qmoImagePickerFileHandler fileHandler) noexcept {
  try {
    // A given-up pick whose picker the run loop has not taken down yet goes first.
    if (const auto previous = current(); previous && previous->abandoned()) endAbandoned(previous);
    auto picker = std::make_shared<pf::UIImagePickerController>();
    picker->sourceType = source;
    picker->allowsEditing = allowsEditing != 0;
    picker->mediaTypes.clear();
    for (const char* const* t = mediaTypes; t != nullptr && *t != nullptr; ++t) picker->mediaTypes.emplace_back(*t);
    auto d = std::make_shared<PickerDelegate>();
    d->toFile = toFile != 0;
    d->outFilePathLen = outPathLength;
    if (imageOutputType != nullptr) d->imageOutputType = imageOutputType;
    d->result = result;
    d->inGUI = inInterface;
    d->memoryHandler = memoryHandler;
    d->fileHandler = fileHandler;
    d->outFilePath = outPath;
    d->deviceId = extension;
    d->picker = picker;
    picker->delegate = d.get();
    exchangeCurrent(d);
    if (qmoEdkDeviceIsAnIPad() && source != QMO_PICKER_SOURCE_CAMERA) {
      const auto* g = qmoEdkGlobals<const qmoImagePickerGlobals>(extension);
      const pf::Rect at = g != nullptr ? popoverRect(g->popoverX, g->popoverY, g->popoverWidth, g->popoverHeight)
                                       : popoverRect(-1, -1, 0, 0);
      gPopover = std::make_unique<pf::UIPopoverController>(picker);
      gPopoverDelegate = std::make_unique<PopoverDelegate>();
      gPopover->delegate = gPopoverDelegate.get();
      gPopover->presentPopoverFromRect(at, qmoEdkGetUIView(), 0xF, true);
    } else if (pf::UIViewController* top = qmoEdkGetUIViewController(); top != nullptr) {
      // The root may already present a controller (the launch screen): the picker goes on
      // top of the chain, where a controller that presents nothing yet takes it.
      while (top->presentedViewController() != nullptr) top = top->presentedViewController();
      top->presentViewControllerAnimatedCompletion(picker, true, nullptr);
    } else {
      picker->showOnItsOwn();
    }
  } catch (...) {
    qmoEdkErrorSet(extension, QMO_ERR_NO_MEMORY, 1);
    exchangeCurrent(nullptr);
    std::atomic_ref<uint8_t>(*inInterface).store(0);
  }
}

void qmoImagePickerPopoverRect(const int32_t requested[4], int32_t surfaceWidth, int32_t surfaceHeight,
                               int32_t nativeWidth, int32_t nativeHeight, int32_t out[4]) noexcept {
  int32_t x = requested[0], y = requested[1];
  const int32_t width = requested[2], height = requested[3];
  if (x == -1) x = surfaceWidth / 2 - width / 2;
  if (y == -1) y = surfaceHeight / 2 + 260;
  if (x <= nativeWidth && y <= nativeHeight && x + width >= 0 && y + height >= 0) {
    out[0] = x, out[1] = y, out[2] = width, out[3] = height;
  } else {
    out[0] = nativeWidth / 2 - 200, out[1] = nativeHeight / 2 - 200, out[2] = 400, out[3] = 400;
  }
}

uint64_t qmoIOSImagePickerOnOS(uint64_t source, uint64_t extension, uint64_t editing, uint64_t types, uint64_t output,
                               uint64_t toFile, uint64_t inInterface, uint64_t result, uint64_t outPath,
                               uint64_t outPathLength, uint64_t memoryHandler, uint64_t fileHandler) noexcept {
  qmoIOSImagePicker_real(int32_t(source), uint32_t(extension), int32_t(editing),
                         reinterpret_cast<const char* const*>(types), reinterpret_cast<const char*>(output),
                         int32_t(toFile), reinterpret_cast<uint8_t*>(inInterface), reinterpret_cast<int32_t*>(result),
                         reinterpret_cast<char*>(outPath), int32_t(outPathLength),
                         reinterpret_cast<qmoImagePickerMemoryHandler>(memoryHandler),
                         reinterpret_cast<qmoImagePickerFileHandler>(fileHandler));
  return 0;
}

int32_t qmoIOSImagePickerIsObjCTypeSupported(const char* uniformType, int32_t source) noexcept {
  try {
    for (const std::string& t : pf::UIImagePickerController::availableMediaTypesForSourceType(source))
      if (t == uniformType) return 1;
  } catch (...) {
  }
  return 0;
}

void qmoImagePickerAbandon(uint8_t* inInterface) noexcept {
  const std::shared_ptr<PickerDelegate> d = current();
  if (!d) return;
  {
    std::lock_guard<std::mutex> lock(gCallerLock);
    if (d->inGUI != inInterface) return;  // another request's picker
    d->result = nullptr;
    d->inGUI = nullptr;
  }
  pf::RunLoop::main().post([d] { endAbandoned(d); });
}

void qmoImagePickerApplySelectedMedia() noexcept {
  const std::shared_ptr<PickerDelegate> d = exchangeCurrent(nullptr);
  if (!d) return;
  try {
    d->apply();
  } catch (...) {
    qmoEdkErrorSet(d->deviceId, QMO_ERR_NO_MEMORY, 1);
    d->setResult(-1);
  }
}

}  // extern "C"
