// The main view: shows the native surface through its layer, reports its size and
// the interface orientation to the runtime at every layout pass.
#include "core/device/device_platform.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "display/splash/splash.h"
#include "display/views/views.h"
#include "input/pointer/pointer_platform.h"

namespace quillon::views {
namespace {

namespace pf = quillon::platform;

uint32_t pixels(double points, double factor) noexcept {
  const double v = points * factor;
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? 4294967295u : uint32_t(v);
}

}  // namespace

MainView::MainView(pf::Rect frame) : UIView(frame) {
  setBackgroundColor(0xFF000000u);
  setClearsContextBeforeDrawing(false);
  setMultipleTouchEnabled(true);
}

void MainView::didMoveToWindow() {
  UIView::didMoveToWindow();
  // A view is laid out when it enters a window.
  if (window() != nullptr) setNeedsLayout();
  if (AppDelegateViews* delegate = appDelegate()) delegate->setM_IsPendingResizeUpdate(true);
  qmoDeviceSetUnYieldCounter();
}

// The stand-in composites each view's own layer, so the view's layer is the display
// layer; its frame follows the view's. The direct buffer of older systems is not
// offered: the layer path serves everywhere.
void MainView::setupLayer() {
  if (m_Layer_) return;
  static LayerDelegate* const layerDelegate = new LayerDelegate;  // lives as long as the process
  m_Layer_ = sharedLayer();
  m_Layer_->setDelegate(layerDelegate);
  m_Layer_->setNearestFiltering(true);
  qmoSurfaceSetMainLayer_platform(m_Layer_);
}

void MainView::layoutSubviews() {
  AppDelegateViews* delegate = appDelegate();
  pf::Rect r = frame();
  if (device::systemVersion() < 8.0) r = pf::UIScreen::mainScreen().bounds();
  const pf::Rect inWindow = convertRectToView(r, nullptr);
  const double cw = inWindow.size.width, ch = inWindow.size.height;
  if (delegate != nullptr && delegate->m_View() != nullptr) {
    delegate->m_View()->setFrame({{0, 0}, r.size});
    publishRootViewSize(r.size);
  }
  const double factor = qmoDeviceGetDisplayScaleFactor();
  qmoSurfaceSetSize(0, pixels(cw, factor), pixels(ch, factor), 0);
  const int32_t os = delegate != nullptr ? delegate->setAccelerometerToInterfaceOrientation() : 0;
  qmoSetOsOrientation(os);
  if (delegate != nullptr) delegate->setM_IsPendingResizeUpdate(true);
  qmoDeviceSetUnYieldCounter();
  UIView::layoutSubviews();
  if (delegate != nullptr && !delegate->m_AllSplashsAreShown()) qmoSplashRedraw();
}

void MainView::touchesBegan(const std::vector<pf::UITouch>& touches) {
  qmoPointerDeliverTouches_platform(*this, touches, qmoPointerTouchPhase::began);
}
void MainView::touchesMoved(const std::vector<pf::UITouch>& touches) {
  qmoPointerDeliverTouches_platform(*this, touches, qmoPointerTouchPhase::moved);
}
void MainView::touchesEnded(const std::vector<pf::UITouch>& touches) {
  qmoPointerDeliverTouches_platform(*this, touches, qmoPointerTouchPhase::ended);
}
void MainView::touchesCancelled(const std::vector<pf::UITouch>& touches) {
  qmoPointerDeliverTouches_platform(*this, touches, qmoPointerTouchPhase::ended);
}

}  // namespace quillon::views

extern "C" qmoResult qmoDeviceSetupLayer() noexcept {
  quillon::views::AppDelegateViews* delegate = quillon::views::appDelegate();
  try {
    if (delegate != nullptr && delegate->m_SurfaceView() != nullptr) delegate->m_SurfaceView()->setupLayer();
  } catch (...) {
  }
  return QMO_SUCCESS;
}
