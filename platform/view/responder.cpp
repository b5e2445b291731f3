// The first responder, and responders becoming and resigning it.
#include "platform/runloop/runloop.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Keeps one pointer to the responder that has the focus and moves it between responders, so there
// is at most one at a time. The pointer owns nothing, so a responder that is destroyed clears it
// if it is the one held, and no hook runs then.
UIResponder* gFirstResponder = nullptr;  // UI thread only

}  // namespace

UIResponder::~UIResponder() {
  if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool UIResponder::becomeFirstResponder() {
  if (!uiThreadCheck("becomeFirstResponder") || !canBecomeFirstResponder()) return false;
  if (gFirstResponder == this) return true;
  // The old responder gives up the pointer and hears of it before the new one takes over.
  if (gFirstResponder != nullptr) gFirstResponder->resignFirstResponder();
  gFirstResponder = this;
  didBecomeFirstResponder();
  return true;
}

bool UIResponder::resignFirstResponder() {
  if (!uiThreadCheck("resignFirstResponder")) return false;
  // Resigning without being first counts as success and calls no hook.
  if (gFirstResponder != this) return true;
  gFirstResponder = nullptr;
  didResignFirstResponder();
  return true;
}

bool UIResponder::isFirstResponder() const noexcept { return gFirstResponder == this; }

UIResponder* UIResponder::firstResponder() noexcept { return gFirstResponder; }

}  // namespace quillon::platform
