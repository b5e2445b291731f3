// The system image picker, the popover it shows in on tablets, and the saved-photos
// album. The picker offers the files of a library folder in name order: pictures
// (.png, .jpg, .jpeg) and movies (.mov, .mp4, .m4v). Nobody touches it here: tests and
// scripts choose item i, cancel, or dismiss the popover through the functions at the
// end. A chosen movie is handed over as a copy in the temporary directory, as the
// system does, unless the library is set to hand out its own files.
// The album is a folder; a save's completion is posted on the UI loop.
// UI-thread only, except the settings and the counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/view/view.h"

namespace quillon::platform {

// Uniform type identifiers.
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeBMP = "com.microsoft.bmp";

enum UIImagePickerControllerSourceType : int32_t {
  UIImagePickerControllerSourceTypePhotoLibrary = 0,
  UIImagePickerControllerSourceTypeCamera = 1,
  UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

// The info of a finished pick.
struct PickedMediaInfo {
  std::string mediaType;                   // kUTTypeImage or kUTTypeMovie
  std::shared_ptr<UIImage> originalImage;  // pictures
  std::string mediaURL;                    // movies: a host path
};

class UIImagePickerController;
class UIPopoverController;

class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController* picker,
                                                                  const PickedMediaInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(UIImagePickerController* picker) = 0;
};

class UIPopoverControllerDelegate {
 public:
  virtual ~UIPopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(UIPopoverController*) { return true; }
  virtual void popoverControllerDidDismissPopover(UIPopoverController* popover) = 0;
};

class UIImagePickerController : public UIViewController {
 public:
  static bool isSourceTypeAvailable(int32_t source) noexcept;
  static std::vector<std::string> availableMediaTypesForSourceType(int32_t source);

  int32_t sourceType = UIImagePickerControllerSourceTypePhotoLibrary;
  bool allowsEditing = false;
  std::vector<std::string> mediaTypes{kUTTypeImage};
  // Not owned: the delegate outlives the pick.
  UIImagePickerControllerDelegate* delegate = nullptr;

  // Shown without a controller to present it from (no window yet).
  void showOnItsOwn();
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
};

class UIPopoverController {
 public:
  explicit UIPopoverController(std::shared_ptr<UIViewController> content) : content_(std::move(content)) {}
  UIPopoverControllerDelegate* delegate = nullptr;  // not owned
  bool modalInPopover = false;
  void presentPopoverFromRect(Rect rect, UIView* inView, uint32_t arrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const noexcept { return visible_; }
  const std::shared_ptr<UIViewController>& contentViewController() const noexcept { return content_; }

 private:
  std::shared_ptr<UIViewController> content_;
  bool visible_ = false;
};

// The saved-photos album.
bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path);
// The completion is posted on the UI loop with whether the save failed.
void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image, std::function<void(bool failed)> completion);
void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path, std::function<void(bool failed)> completion);

// Settings, any thread. The library folder defaults to <home>/Media/Library, the album
// to <home>/Media/Album; QUILLON_PHOTO_LIBRARY names another library folder.
void pickerSetLibraryFolder(const std::string& folder);
std::string pickerLibraryFolder();
void pickerSetLibraryAvailable(bool available) noexcept;
void pickerSetMoviesCopiedToTemporary(bool copied) noexcept;
void albumSetFolder(const std::string& folder);
std::string albumFolder();
void albumSetFailing(bool failing) noexcept;
// The files of the album in name order.
std::vector<std::string> albumItems();

// What is on screen, any thread: how many pickers have been shown, whether one is
// shown now, and the rectangle of the last popover.
uint64_t pickerShownCount() noexcept;
bool pickerIsShown() noexcept;
Rect pickerLastPopoverRect() noexcept;

// The person's answers, UI thread: false when no picker is shown, or item i is not
// there or not of a type the picker offers.
bool pickerChooseItem(int64_t index);
bool pickerCancel();
// A touch outside the popover: false when no popover is shown.
bool pickerDismissPopover();

}  // namespace quillon::platform
