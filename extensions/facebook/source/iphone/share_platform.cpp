// The share sheet object over the system's compose sheet for the service: text, URLs
// and images, shown from the root view controller, and event 5 with its outcome.
#include <algorithm>
#include <memory>
#include <string>

#include "core/edk/edk.h"
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"
#include "extensions/facebook/source/iphone/facebook_objects.h"
#include "platform/image/image.h"

namespace {

namespace fb = quillon::facebook;
namespace social = quillon::platform::social;

// Ties a share sheet handle to the system's sheet. The handle is a member, so it is valid as long
// as the object is kept.
class qmoFBSLComposeViewControllerDelegate {
 public:
  qmoFBSLComposeViewController m_qmoFBSLComposeViewController{this};
  qmoCallback m_Callback = nullptr;
  std::shared_ptr<social::ComposeSheet> composeViewController;

  static qmoFBSLComposeViewControllerDelegate* of(qmoFBSLComposeViewController* handle) noexcept {
    return static_cast<qmoFBSLComposeViewControllerDelegate*>(handle->m_delegate);
  }
};

// Turns the sheet's yes or no into the extension's result code.
qmoResult answer(bool accepted) noexcept { return accepted ? QMO_SUCCESS : QMO_FAILURE; }

// Wraps the sheet calls below: the callable returns a bool, and an exception counts as a refusal.
template <class F>
qmoResult guarded(F&& f) noexcept {
  return fb::guarded("in the share sheet", [&] { return answer(f()); }, QMO_FAILURE);
}

// The sheet is not checked, because qmoFBShareCreate_platform makes no object without one. The
// handle must be live.
social::ComposeSheet& sheetOf(qmoFBSLComposeViewController* handle) noexcept {
  return *qmoFBSLComposeViewControllerDelegate::of(handle)->composeViewController;
}

}  // namespace

extern "C" {

uint8_t qmoFBShareIsAvailable_platform() noexcept { return social::ComposeSheet::isAvailableForFacebook() ? 1 : 0; }

qmoFBSLComposeViewController* qmoFBShareCreate_platform() noexcept {
  return fb::guarded(
      "making a share sheet",
      []() -> qmoFBSLComposeViewController* {
        std::shared_ptr<social::ComposeSheet> sheet = social::ComposeSheet::forFacebook();
        // Tested before the object is made, so that sheetOf can rely on a sheet being there.
        if (!sheet) return nullptr;
        auto object = std::make_shared<qmoFBSLComposeViewControllerDelegate>();
        object->composeViewController = std::move(sheet);
        qmoFBSLComposeViewController* handle = &object->m_qmoFBSLComposeViewController;
        fb::keepObject(fb::liveSheets(), handle, object);
        return handle;
      },
      nullptr);
}

qmoResult qmoFBShareDelete_platform(qmoFBSLComposeViewController* handle) noexcept {
  // With the callbacks and the live entry gone, a completion that comes later can still dismiss
  // the sheet but reports nothing.
  fb::unregisterAll(handle);
  fb::releaseObject(fb::liveSheets(), handle);
  return QMO_SUCCESS;
}

qmoResult qmoFBShareSetInitialText_platform(qmoFBSLComposeViewController* handle, const char* text) noexcept {
  return guarded([&] { return sheetOf(handle).setInitialText(text); });
}

qmoResult qmoFBShareAddURL_platform(qmoFBSLComposeViewController* handle, const char* url) noexcept {
  return guarded([&] { return sheetOf(handle).addURL(url); });
}

qmoResult qmoFBShareRemoveAllURLs_platform(qmoFBSLComposeViewController* handle) noexcept {
  return guarded([&] { return sheetOf(handle).removeAllURLs(); });
}

qmoResult qmoFBShareAddImageData_platform(qmoFBSLComposeViewController* handle, const uint8_t* pixels, uint32_t width,
                                          uint32_t height) noexcept {
  return guarded([&] {
    social::SharedImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel with no padding between rows, so 40 by 30 reads 4800 bytes from the
    // caller. The widening to 64 bits comes first, since 65536 by 65536 would already wrap to 0 in
    // 32 bits.
    image.rgba.assign(pixels, pixels + uint64_t(width) * height * 4);
    return sheetOf(handle).addImage(std::move(image));
  });
}

qmoResult qmoFBShareAddImageFile_platform(qmoFBSLComposeViewController* handle, const char* path) noexcept {
  return guarded([&] {
    std::string name = path;
    // Paths may be written with backslashes; "art\logo.png" is looked up as "art/logo.png".
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::shared_ptr<quillon::platform::UIImage> picture = quillon::platform::UIImage::imageNamed(name);
    // A picture that cannot be found is reported as a failure, and the sheet is left as it was.
    if (!picture) return false;
    return sheetOf(handle).addImage({picture->width(), picture->height(), picture->rgba()});
  });
}

qmoResult qmoFBShareRemoveAllImages_platform(qmoFBSLComposeViewController* handle) noexcept {
  return guarded([&] { return sheetOf(handle).removeAllImages(); });
}

qmoResult qmoFBShareShow_platform(qmoFBSLComposeViewController* handle, qmoCallback callback,
                                  void* userData) noexcept {
  qmoFBSLComposeViewControllerDelegate* self = qmoFBSLComposeViewControllerDelegate::of(handle);
  quillon::platform::UIViewController* root = qmoEdkGetUIViewController();
  // Checked before anything is registered, so a refused show leaves no callback waiting.
  if (root == nullptr) return fb::refuse(QMO_FAILURE);
  return guarded([&] {
    self->m_Callback = callback;
    fb::registerResult(QMO_FB_EVENT_SHARE, callback, userData, handle);
    // The sheet stores the handler, so a strong reference in it would make the sheet own itself
    // and never be freed.
    std::weak_ptr<social::ComposeSheet> weakSheet = self->composeViewController;
    // Taken now and compared at completion. The address alone would not do, because a new sheet
    // may be allocated where a deleted one was.
    const uint64_t generation = fb::liveSheets().generation(handle);
    self->composeViewController->setCompletionHandler([weakSheet, handle, generation](int32_t result) {
      // Dismissed before the live test, as the sheet may still be on screen after the program
      // deleted its object.
      if (const auto sheet = weakSheet.lock()) sheet->dismissViewControllerAnimatedCompletion(true, nullptr);
      // A sheet deleted meanwhile has no registrations left to reach; a newer sheet at
      // its address is not this one.
      if (!fb::liveSheets().contains(handle, generation)) return;
      // Reads the object through its handle, which is allowed only after the live test above. Of
      // the results, 1 alone is a success.
      if (qmoFBSLComposeViewControllerDelegate::of(handle)->m_Callback != nullptr)
        fb::queueResult(QMO_FB_EVENT_SHARE, result == 1 ? QMO_SUCCESS : QMO_FAILURE, handle);
    });
    root->presentViewControllerAnimatedCompletion(self->composeViewController, true, nullptr);
    // Means that the sheet was handed over for showing. What the user did with it arrives later
    // with the event.
    return true;
  });
}

}  // extern "C"
