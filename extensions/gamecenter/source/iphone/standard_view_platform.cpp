// The standard views' presentation and dismissal from the root view controller.
#include "core/edk/edk.h"
#include "extensions/gamecenter/source/iphone/standard_view.h"

namespace quillon::gamecenter {

bool presentView(std::shared_ptr<platform::UIViewController> controller) noexcept {
  platform::UIViewController* root = qmoEdkGetUIViewController();
  if (root == nullptr) return false;
  try {
    root->presentViewControllerAnimatedCompletion(std::move(controller), true, nullptr);
  } catch (...) {
    return false;
  }
  return true;
}

void dismissView(uint64_t serial) noexcept {
  platform::UIViewController* root = qmoEdkGetUIViewController();
  // With nothing presented there is no dismissal whose completion could end the wait, so it is
  // ended here at once.
  if (root == nullptr || root->presentedViewController() == nullptr) return endView(serial);
  try {
    root->dismissViewControllerAnimatedCompletion(true, [serial] { endView(serial); });
  } catch (...) {
    endView(serial);
  }
}

bool runView(uint64_t serial, uint64_t (*present)(uint64_t, uint64_t), uint64_t argument) noexcept {
  // Cleared before the view is shown, so a code left by an earlier view is not taken for this
  // one's.
  state().guiError.store(0);
  // Any answer but 1 means no view is up to end the wait, so it is closed here instead of waited
  // for.
  if (extkit::onUIThread(extkit::entry(present), serial, argument) != 1) {
    endView(serial);
    return false;
  }
  waitForView(serial);
  return true;
}

void recordViewError() noexcept {
  // The exchange reads and clears in one step, so a code is recorded once.
  const int32_t code = state().guiError.exchange(0);
  if (code != 0) qmoEdkErrorSet(id(), code, 1);
}

}  // namespace quillon::gamecenter
