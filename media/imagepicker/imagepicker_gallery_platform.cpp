// Saving a picked result to the saved-photos album, on the UI thread. Every runtime
// path goes through the file layer's translation, so none leaves its drive; a movie
// held in memory is written to a temporary file of its own, removed once the album has
// answered.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/edk/edk.h"
#include "core/file/file.h"
#include "media/imagepicker/imagepicker.h"
#include "media/imagepicker/imagepicker_platform.h"
#include "platform/picker/picker.h"

namespace pf = quillon::platform;

namespace {

constexpr size_t kHostPath = 1024;

qmoResult refuse(uint32_t id, int32_t code, const char* text) noexcept {
  qmoEdkErrorSet(id, code, 1);
  if (text != nullptr) qmoEdkErrorSetString("%s", text);
  return QMO_FAILURE;
}

// The host path of a runtime path ("raw://" by design taken as it stands).
bool hostPathOf(const char* path, char* out) noexcept {
  const int32_t slot = qmoFileReadDriveIndex(path);
  return slot >= 0 && qmoFileTranslateSysPath(slot, path, out, kHostPath) == QMO_SUCCESS && out[0] != '\0';
}

// A new file in the temporary drive's folder holding the bytes; empty on failure.
std::string writeTemporaryMovie(const void* data, uint32_t size) {
  char dir[kHostPath];
  if (qmoFileTranslateSysPath(QMO_FILE_SLOT_TMP, qmoEdkIPhoneGetTempPathPrefix(), dir, sizeof dir) != QMO_SUCCESS ||
      dir[0] == '\0')
    return {};
  std::string pattern = dir;
  if (pattern.back() != '/') pattern += '/';
  pattern += "tmpmovXXXXXX.mov";
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = ::close(fd) == 0 && done == size;
  if (!ok) {
    std::remove(pattern.c_str());
    return {};
  }
  return pattern;
}

// The album's answer, on the UI loop: the event for the record's registration.
std::function<void(bool)> completionFor(uint32_t id, void* record, std::string removeAfter) {
  return [id, record, removeAfter = std::move(removeAfter)](bool failed) {
    if (!removeAfter.empty()) std::remove(removeAfter.c_str());
    int32_t code = failed ? QMO_ERR_SYSTEM : 0;
    if (qmoEdkCallbacksIsRegistered(id, QMO_IMAGEPICKER_CALLBACK_SAVED, record))
      qmoEdkCallbacksEnqueue(id, QMO_IMAGEPICKER_CALLBACK_SAVED, &code, sizeof code, record, 1, nullptr, nullptr);
  };
}

qmoResult saveMovie(bool isFile, const void* data, uint32_t size, void* record, uint32_t id) {
  std::string host;
  std::string removeAfter;
  if (isFile) {
    char path[kHostPath];
    if (!hostPathOf(static_cast<const char*>(data), path)) return refuse(id, QMO_ERR_PARAM, nullptr);
    host = path;
  } else {
    host = removeAfter = writeTemporaryMovie(data, size);
    if (host.empty())
      return refuse(id, QMO_ERR_SYSTEM, "failed to write movie to tmp file, use qmoFileGetError");
  }
  if (!pf::UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(host)) {
    if (!removeAfter.empty()) std::remove(removeAfter.c_str());
    return refuse(id, QMO_ERR_PARAM, "Movie format not valid for writing to gallery");
  }
  pf::UISaveVideoAtPathToSavedPhotosAlbum(host, completionFor(id, record, removeAfter));
  return QMO_SUCCESS;
}

qmoResult savePicture(bool isFile, const void* data, uint32_t size, void* record, uint32_t id) {
  std::shared_ptr<pf::UIImage> image;
  if (isFile) {
    char path[kHostPath];
    if (!hostPathOf(static_cast<const char*>(data), path)) return refuse(id, QMO_ERR_PARAM, nullptr);
    image = pf::UIImage::imageWithContentsOfFile(path);
  } else {
    image = pf::UIImage::imageWithData(data, size);
  }
  if (!image) return refuse(id, QMO_ERR_SYSTEM, "Could not create internal image format from image data");
  pf::UIImageWriteToSavedPhotosAlbum(std::move(image), completionFor(id, record, {}));
  return QMO_SUCCESS;
}

}  // namespace

extern "C" uint64_t qmoImagePickerSaveToGallery_platform(uint64_t isMovie, uint64_t isFile, uint64_t data,
                                                         uint64_t size, uint64_t record, uint64_t extension, uint64_t,
                                                         uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) noexcept {
  const auto id = uint32_t(extension);
  try {
    const void* bytes = reinterpret_cast<const void*>(data);
    void* context = reinterpret_cast<void*>(record);
    return isMovie != 0 ? saveMovie(isFile != 0, bytes, uint32_t(size), context, id)
                        : savePicture(isFile != 0, bytes, uint32_t(size), context, id);
  } catch (...) {
    return refuse(id, QMO_ERR_NO_MEMORY, nullptr);
  }
}
