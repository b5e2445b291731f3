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

void CALayer::display() {
  needsDisplay_ = false;
  if (delegate_ != nullptr) delegate_->displayLayer(this);
  Compositor::main().composite();
}

}  // namespace quillon::platform
