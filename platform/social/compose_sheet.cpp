// The share sheet for the service: text, URLs and images until it is shown, then the
// person's post or cancel.
#include <atomic>
#include <mutex>

#include "platform/kit/kit.h"
#include "platform/social/social.h"

namespace quillon::platform::social {
namespace {

// Collects the contents of a share sheet, freezes them once it has appeared and passes the outcome
// to its completion handler. forFacebook makes a sheet only while the service is switched on and
// remembers it weakly, so latest returns null once its owners have let it go. The editing methods
// return false and change nothing when they refuse.
std::atomic<bool> gAvailable{true};
std::mutex gLatestMutex;
std::weak_ptr<ComposeSheet> gLatest;

}  // namespace

bool ComposeSheet::isAvailableForFacebook() noexcept { return gAvailable.load(); }
void ComposeSheet::setAvailable(bool available) noexcept { gAvailable.store(available); }

std::shared_ptr<ComposeSheet> ComposeSheet::forFacebook() {
  if (!isAvailableForFacebook()) return nullptr;
  auto sheet = std::make_shared<ComposeSheet>();
  std::lock_guard<std::mutex> lock(gLatestMutex);
  gLatest = sheet;
  return sheet;
}

std::shared_ptr<ComposeSheet> ComposeSheet::latest() {
  std::lock_guard<std::mutex> lock(gLatestMutex);
  return gLatest.lock();
}

bool ComposeSheet::setInitialText(const std::string& text) {
  if (shown_ || !isValidUTF8(text)) return false;
  text_ = text;
  return true;
}

bool ComposeSheet::addURL(const std::string& text) {
  if (shown_ || !parseURL(text)) return false;
  urls_.push_back(text);
  return true;
}

bool ComposeSheet::removeAllURLs() {
  if (shown_) return false;
  urls_.clear();
  return true;
}

bool ComposeSheet::addImage(SharedImage image) {
  if (shown_ || image.width == 0 || image.height == 0) return false;
  images_.push_back(std::move(image));
  return true;
}

bool ComposeSheet::removeAllImages() {
  if (shown_) return false;
  images_.clear();
  return true;
}

void ComposeSheet::viewDidAppear(bool) {
  // Stays set after the sheet disappears, so the contents remain frozen, while onScreen_ follows
  // the current visibility.
  shown_ = true;
  onScreen_ = true;
}

void ComposeSheet::viewDidDisappear(bool) { onScreen_ = false; }

bool ComposeSheet::finish(int32_t result) {
  if (!completion_) return false;
  // The copy keeps the callable alive while it runs, even if it sets another completion handler or
  // releases the sheet.
  const Completion completion = completion_;
  completion(result);
  return true;
}

}  // namespace quillon::platform::social
