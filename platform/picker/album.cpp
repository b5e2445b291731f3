// The saved-photos album: a folder that pictures are written to as PNG and movies
// copied to, each save's completion posted on the UI loop.
#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/picker/picker.h"
#include "platform/picker/picker_settings.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;

// Saves pictures and movies into one folder and reports each outcome through the main run loop,
// not from inside the save call. Both save functions settle early whether the save must fail, take
// a fresh name from nextItem, write, and pass the result to finish. The mutex guards the folder
// setting, while the failure switch and the name counter are atomics.
struct AlbumState {
  std::mutex mutex;
  std::string folder;  // empty: the default
  std::atomic<bool> failing{false};
  std::atomic<uint64_t> serial{0};
};

AlbumState& A() {
  static AlbumState a;
  return a;
}

// The next free name in the album, with its folder made.
std::string nextItem(const std::string& extension) {
  const std::string folder = albumFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (;;) {
    // fetch_add returns the old value, so the first name tried is IMG_1. A name already on disk
    // uses up its number and the loop tries the next.
    const std::string path = folder + "/IMG_" + std::to_string(A().serial.fetch_add(1) + 1) + extension;
    if (!fs::exists(path, ec)) return path;
  }
}

void finish(std::function<void(bool)> completion, bool failed) {
  if (!completion) return;
  RunLoop::main().post([completion = std::move(completion), failed] { completion(failed); });
}

}  // namespace

bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::string ext = fs::path(path).extension().string();
  return ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".MOV" || ext == ".MP4";
}

void UIImageWriteToSavedPhotosAlbum(std::shared_ptr<UIImage> image, std::function<void(bool)> completion) {
  bool failed = A().failing.load() || !image;
  if (!failed) {
    const std::vector<uint8_t> png = UIImagePNGRepresentation(*image);
    const std::string path = nextItem(".png");
    FILE* f = png.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    // A null f stands for both an empty encoding and a file that did not open, and testing it
    // first keeps fwrite off a null stream.
    failed = f == nullptr || std::fwrite(png.data(), 1, png.size(), f) != png.size();
    // Buffered bytes may reach the disk only at the close, so a write error can first show here.
    if (f != nullptr && std::fclose(f) != 0) failed = true;
  }
  finish(std::move(completion), failed);
}

void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& path, std::function<void(bool)> completion) {
  std::error_code ec;
  bool failed = A().failing.load() || !UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(path);
  // With an error code passed, a failed copy returns false and is reported as a failed save.
  if (!failed) failed = !fs::copy_file(path, nextItem(fs::path(path).extension().string()), ec);
  finish(std::move(completion), failed);
}

void albumSetFolder(const std::string& folder) {
  std::lock_guard lock(A().mutex);
  A().folder = folder;
}

std::string albumFolder() {
  std::lock_guard lock(A().mutex);
  return picker_detail::folderOr(A().folder, "Album");
}

void albumSetFailing(bool failing) noexcept { A().failing.store(failing); }

std::vector<std::string> albumItems() { return picker_detail::filesOf(albumFolder()); }

}  // namespace quillon::platform
