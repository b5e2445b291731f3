// The image picker over the library folder, the popover it may show in, and the
// answers that tests and scripts give in a person's place.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/capture/capture.h"
#include "platform/log/log.h"
#include "platform/picker/picker.h"
#include "platform/picker/picker_settings.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

// Tracks which picker is on screen and turns scripted answers into calls on its delegate. A picker
// becomes the current one when it appears, is shown on its own, or is the content of a presented
// popover; markGone clears it again. Choosing and cancelling only notify the delegate and leave
// the picker on screen, so taking it down is up to the delegate. The mutex guards the library
// folder and the popover rectangle, the switches and counters are atomics, and the remaining
// fields rely on staying on the UI thread.
struct PickerState {
  std::mutex mutex;
  std::string library;  // under the mutex; empty: the default
  std::atomic<bool> libraryAvailable{true};
  std::atomic<bool> moviesCopied{true};
  std::atomic<uint64_t> shownCount{0};
  std::atomic<bool> shown{false};
  Rect popoverRect{};  // under the mutex
  // UI thread only.
  std::weak_ptr<UIImagePickerController> onScreen;
  UIPopoverController* popover = nullptr;
  uint64_t copies = 0;
};

PickerState& S() {
  static PickerState s;
  return s;
}

bool isPicture(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool isMovie(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".mov" || ext == ".mp4" || ext == ".m4v";
}

std::vector<std::string> libraryItems() {
  std::vector<std::string> items;
  // filesOf returns sorted paths and the filter keeps their order, so an index names the same item
  // while the folder is unchanged.
  for (const std::string& f : picker_detail::filesOf(pickerLibraryFolder()))
    if (isPicture(f) || isMovie(f)) items.push_back(f);
  return items;
}

void markShown(const std::shared_ptr<UIImagePickerController>& picker) {
  S().onScreen = picker;
  S().shown.store(true);
  S().shownCount.fetch_add(1);
}

void markGone(const UIViewController* picker) {
  // Only the current picker clears the state, so a late disappearance of an older one leaves its
  // successor shown. It also makes the second call harmless when both disappearance callbacks
  // arrive.
  if (S().onScreen.lock().get() == picker) {
    S().onScreen.reset();
    S().shown.store(false);
  }
}

bool offers(const UIImagePickerController& picker, const char* type) {
  return std::find(picker.mediaTypes.begin(), picker.mediaTypes.end(), type) != picker.mediaTypes.end();
}

}  // namespace

namespace picker_detail {

std::string folderOr(const std::string& set, const char* leaf) {
  return set.empty() ? Sandbox::current().homePath() + "/Media/" + leaf : set;
}

std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path().string());
  // Directory iteration has no specified order; sorting is what makes item numbers repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace picker_detail

bool UIImagePickerController::isSourceTypeAvailable(int32_t source) noexcept {
  // The camera depends on the capture side alone; the library switch does not affect it.
  if (source == UIImagePickerControllerSourceTypeCamera) return captureHasCamera();
  return (source == UIImagePickerControllerSourceTypePhotoLibrary ||
          source == UIImagePickerControllerSourceTypeSavedPhotosAlbum) &&
         S().libraryAvailable.load();
}

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(int32_t source) {
  if (!isSourceTypeAvailable(source)) return {};
  return {kUTTypeImage, kUTTypeMovie};
}

void UIImagePickerController::showOnItsOwn() {
  // shared_from_this needs a shared_ptr that already owns the picker, so one built on the stack
  // cannot be shown.
  markShown(std::static_pointer_cast<UIImagePickerController>(shared_from_this()));
}

void UIImagePickerController::viewDidAppear(bool) {
  markShown(std::static_pointer_cast<UIImagePickerController>(shared_from_this()));
}

void UIImagePickerController::viewDidDisappear(bool) { markGone(this); }
void UIImagePickerController::viewWillDisappear(bool) { markGone(this); }

void UIPopoverController::presentPopoverFromRect(Rect rect, UIView*, uint32_t, bool) {
  visible_ = true;
  {
    std::lock_guard lock(S().mutex);
    S().popoverRect = rect;
  }
  S().popover = this;
  // Content of another kind leaves the current picker as it was.
  if (auto picker = std::dynamic_pointer_cast<UIImagePickerController>(content_)) markShown(picker);
}

void UIPopoverController::dismissPopoverAnimated(bool) {
  visible_ = false;
  // Another popover may have been presented since; its registration must survive this dismissal.
  if (S().popover == this) S().popover = nullptr;
  markGone(content_.get());
}

void pickerSetLibraryFolder(const std::string& folder) {
  std::lock_guard lock(S().mutex);
  S().library = folder;
}

std::string pickerLibraryFolder() {
  std::lock_guard lock(S().mutex);
  if (!S().library.empty()) return S().library;
  // A folder set in code wins over the environment variable, and an empty value from the variable
  // falls through to the default folder.
  return picker_detail::folderOr(environmentPath("QUILLON_PHOTO_LIBRARY"), "Library");
}

void pickerSetLibraryAvailable(bool available) noexcept { S().libraryAvailable.store(available); }
void pickerSetMoviesCopiedToTemporary(bool copied) noexcept { S().moviesCopied.store(copied); }
uint64_t pickerShownCount() noexcept { return S().shownCount.load(); }
bool pickerIsShown() noexcept { return S().shown.load(); }

Rect pickerLastPopoverRect() noexcept {
  std::lock_guard lock(S().mutex);
  return S().popoverRect;
}

bool pickerChooseItem(int64_t index) {
  // The strong reference keeps the picker alive through the delegate call, which may drop its
  // other owners.
  const std::shared_ptr<UIImagePickerController> picker = S().onScreen.lock();
  if (!picker || picker->delegate == nullptr) return false;
  const std::vector<std::string> items = libraryItems();
  // Valid numbers run from 0 to size minus 1: with three items, 2 is accepted and 3 is refused.
  if (index < 0 || uint64_t(index) >= items.size()) return false;
  const std::string& item = items[size_t(index)];
  PickedMediaInfo info;
  // libraryItems lets through pictures and movies only, so the other branch can take the item for
  // a movie.
  if (isPicture(item)) {
    if (!offers(*picker, kUTTypeImage)) return false;
    info.mediaType = kUTTypeImage;
    info.originalImage = UIImage::imageWithContentsOfFile(item);
    if (!info.originalImage) return false;
  } else {
    if (!offers(*picker, kUTTypeMovie)) return false;
    info.mediaType = kUTTypeMovie;
    info.mediaURL = item;
    if (S().moviesCopied.load()) {
      // The counter is raised before use, so the first movie, if it is a .mov, becomes
      // picked-1.mov.
      const std::string copy = Sandbox::current().temporaryDirectory() + "picked-" + std::to_string(++S().copies) +
                               fs::path(item).extension().string();
      std::error_code ec;
      fs::create_directories(fs::path(copy).parent_path(), ec);
      // The counter starts again with each process, so a file of the same name may remain from an
      // earlier run and is replaced.
      if (!fs::copy_file(item, copy, fs::copy_options::overwrite_existing, ec)) {
        logWrite(("picker: could not copy " + logEscaped(item)).c_str());
        return false;
      }
      info.mediaURL = copy;
    }
  }
  picker->delegate->imagePickerControllerDidFinishPickingMediaWithInfo(picker.get(), info);
  return true;
}

bool pickerCancel() {
  const std::shared_ptr<UIImagePickerController> picker = S().onScreen.lock();
  if (!picker || picker->delegate == nullptr) return false;
  picker->delegate->imagePickerControllerDidCancel(picker.get());
  return true;
}

bool pickerDismissPopover() {
  // Kept in a local because dismissPopoverAnimated clears the shared pointer, while the delegate
  // still has to be told afterwards.
  UIPopoverController* popover = S().popover;
  if (popover == nullptr || !popover->isPopoverVisible()) return false;
  if (popover->delegate != nullptr && !popover->delegate->popoverControllerShouldDismissPopover(popover)) return false;
  // The delegate may refuse before this point; when it hears of the dismissal, the popover is
  // already marked invisible.
  popover->dismissPopoverAnimated(false);
  if (popover->delegate != nullptr) popover->delegate->popoverControllerDidDismissPopover(popover);
  return true;
}

}  // namespace quillon::platform
