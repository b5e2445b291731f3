// The root view and the delegate of the surface layer.
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/views/views.h"

namespace quillon::views {

// Readers on other threads fall back to the screen once the root view is gone.
TopView::~TopView() { forgetRootViewSize(); }

// The pass has put the frame on screen: the show that waits for it may go on.
void LayerDelegate::displayLayer(platform::CALayer*) { qmoSurfaceShowSignal(); }

}  // namespace quillon::views
