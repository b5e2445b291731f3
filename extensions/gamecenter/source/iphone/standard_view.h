// The extension's standard views over the service's view controllers: every one turns
// only to the orientations of the current orientation lock and, when it goes, ends the
// wait of the call that showed it. UI thread, except runView.
#pragma once

#include <memory>

#include "extensions/gamecenter/gamecenter_internal.h"

namespace quillon::gamecenter {

template <class Base>
class StandardView : public Base {
 public:
  using Base::Base;
  ~StandardView() override { endView(serial); }
  bool shouldAutorotate() const override { return true; }
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const override {
    return orientation >= 0 && orientation < 32 && ((orientationMask() >> orientation) & 1u) != 0;
  }
  uint32_t supportedInterfaceOrientations() const override { return orientationMask(); }
  uint64_t serial = 0;
};

// Presented animated from the root view controller; false when there is none.
bool presentView(std::shared_ptr<platform::UIViewController> controller) noexcept;
// A view's creation and presentation on the UI thread, as runView runs it: the view
// `Make(serial, argument)` builds, presented; 1 once it is up, 0 when it could not be.
template <std::shared_ptr<platform::UIViewController> (*Make)(uint64_t serial, uint64_t argument)>
uint64_t presentMade(uint64_t serial, uint64_t argument) noexcept {
  try {
    return presentView(Make(serial, argument)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
// The root's presented view dismissed animated; the wait of `serial` ends once it is gone.
void dismissView(uint64_t serial) noexcept;
// The caller's side: runs present(serial, argument) on the UI thread (it answers 1 when
// the view is up), then waits for it. False, with the flag cleared, when it did not show.
bool runView(uint64_t serial, uint64_t (*present)(uint64_t serial, uint64_t argument), uint64_t argument) noexcept;
// The outcome an invitation or the view's delegate left for the view call: recorded on
// the caller's thread once its wait has ended.
void recordViewError() noexcept;

}  // namespace quillon::gamecenter
