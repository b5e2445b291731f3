// The share sheet entries: their handle, text and size checks, then the client half.
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace fb = quillon::facebook;

// Sheets have their own set, so a live session, dialog or request handle passed as a sheet is not
// found here.
bool live(qmoFBSLComposeViewController* sheet) noexcept { return fb::liveSheets().contains(sheet); }

}  // namespace

// Needs no handle, so it can be asked before any sheet is created.
uint8_t qmoFBSLComposeViewController_IsAvailable() noexcept { return qmoFBShareIsAvailable_platform(); }

// With no arguments there is nothing to refuse; the client half's answer, null included, goes
// straight to the caller.
qmoFBSLComposeViewController* qmoFBSLComposeViewController_Create() noexcept { return qmoFBShareCreate_platform(); }

qmoResult qmoFBSLComposeViewController_Delete(qmoFBSLComposeViewController* sheet) noexcept {
  // Later calls with the same handle depend on this test, since the sheet is no longer live after
  // its deletion.
  if (!live(sheet)) return fb::refuse(QMO_FAILURE);
  return qmoFBShareDelete_platform(sheet);
}

qmoResult qmoFBSLComposeViewController_SetInitialText(qmoFBSLComposeViewController* sheet, const char* text) noexcept {
  // Null is refused but an empty text is passed on; the client half then answers 0 for accepted or
  // 1 for refused.
  if (!live(sheet) || text == nullptr) return fb::refuse(QMO_FAILURE);
  return qmoFBShareSetInitialText_platform(sheet, text);
}

qmoResult qmoFBSLComposeViewController_AddURL(qmoFBSLComposeViewController* sheet, const char* url) noexcept {
  if (!live(sheet) || url == nullptr) return fb::refuse(QMO_FAILURE);
  // Only null is caught here; whether the text is acceptable as a URL is decided by the client
  // half.
  return qmoFBShareAddURL_platform(sheet, url);
}

qmoResult qmoFBSLComposeViewController_RemoveAllURLs(qmoFBSLComposeViewController* sheet) noexcept {
  if (!live(sheet)) return fb::refuse(QMO_FAILURE);
  return qmoFBShareRemoveAllURLs_platform(sheet);
}

// The byte count is taken in 64 bits: a width and height whose product wraps in 32
// bits would otherwise copy a few bytes into an image described as huge.
qmoResult qmoFBSLComposeViewController_AddImageWithData(qmoFBSLComposeViewController* sheet, const void* pixels,
                                                        uint32_t width, uint32_t height) noexcept {
  if (!live(sheet) || pixels == nullptr) return fb::refuse(QMO_FAILURE);
  // Four bytes per RGBA pixel: 640 x 480 gives 1,228,800 bytes.
  const uint64_t bytes = uint64_t(width) * height * 4;
  // A width or height of 0 makes the product 0 and is refused here with a reported error, so the
  // client half is not asked for an empty image.
  if (bytes == 0 || bytes > QMO_FB_MAX_IMAGE_BYTES) return fb::refuse(QMO_FAILURE);
  return qmoFBShareAddImageData_platform(sheet, static_cast<const uint8_t*>(pixels), width, height);
}

qmoResult qmoFBSLComposeViewController_AddImageWithFilePath(qmoFBSLComposeViewController* sheet,
                                                            const char* path) noexcept {
  if (!live(sheet) || path == nullptr) return fb::refuse(QMO_FAILURE);
  // The path is not opened or tested here, so a refusal by the client half comes back as its
  // result without an error reported from this entry.
  return qmoFBShareAddImageFile_platform(sheet, path);
}

qmoResult qmoFBSLComposeViewController_RemoveAllImages(qmoFBSLComposeViewController* sheet) noexcept {
  if (!live(sheet)) return fb::refuse(QMO_FAILURE);
  return qmoFBShareRemoveAllImages_platform(sheet);
}

qmoResult qmoFBSLComposeViewController_Show(qmoFBSLComposeViewController* sheet, qmoFBCallback callback,
                                            void* userData) noexcept {
  if (!live(sheet)) return fb::refuse(QMO_FAILURE);
  // The callback may be null; it is passed on in the runtime's plain type together with its user
  // data.
  return qmoFBShareShow_platform(sheet, fb::asCallback(callback), userData);
}
