// Layers: a display pass posted when the layer needs one.
#include <memory>

#include "platform/runloop/runloop.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"

namespace quillon::platform {

void CALayer::setNeedsDisplay() {
  if (needsDisplay_) return;
  needsDisplay_ = true;
  std::weak_ptr<CALayer> self = weak_from_this();
  RunLoop::main().post([self] {
    if (std::shared_ptr<CALayer> layer = self.lock()) {
      if (layer->needsDisplay_) layer->display();
    }
  });
}

void CALayer::display(uint64_t programFrame) {
  needsDisplay_ = false;
  // The screen shows the contents before the delegate hears of the pass: a show that
  // waits for it must not go on to its next frame before this one is on screen.
  Compositor::main().composite(programFrame);
  if (delegate_ != nullptr) delegate_->displayLayer(this);
}

}  // namespace quillon::platform
