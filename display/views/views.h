// The views of the display: the root view, the main view that shows the native
// surface, the view controllers with the orientation policy and the orientation lock,
// the launch image, the display scale factor, and the report of the interface
// orientation to the runtime. Views and controllers live on the UI thread; the scale
// factor and the screen size may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/types/types.h"
#include "platform/image/image.h"
#include "platform/view/view.h"

namespace quillon::views {

class TopView;
class MainView;
class MainViewController;

// What the views use of the application delegate. The application's delegate
// implements it; the views find it through the shared application.
class AppDelegateViews {
 public:
  virtual ~AppDelegateViews() = default;
  virtual TopView* m_View() = 0;         // the root view
  virtual MainView* m_SurfaceView() = 0;  // the main view
  virtual MainViewController* m_MainViewController() = 0;
  virtual bool m_AllSplashsAreShown() const = 0;
  virtual void setM_IsPendingResizeUpdate(bool pending) = 0;
  // The main controller's interface orientation, applied and returned as an OS orientation.
  virtual int32_t setAccelerometerToInterfaceOrientation() = 0;
  virtual int32_t applyAccelerometerOrientation(int32_t interfaceOrientation) = 0;
};

// The shared application's delegate as AppDelegateViews, or null.
AppDelegateViews* appDelegate() noexcept;

// ---- Orientations -----------------------------------------------------------------

// Interface orientation (1-4) to OS orientation: 2 -> 2, 3 -> 1, 4 -> 3, others -> 0.
int32_t osOrientationOfInterface(int32_t interfaceOrientation) noexcept;
// OS orientation (0-3) to interface orientation; 0 outside 0-3.
int32_t interfaceOrientationOfOs(int32_t osOrientation) noexcept;
inline constexpr uint32_t orientationBit(int32_t o) noexcept { return o >= 0 && o < 32 ? 1u << o : 0; }

// The orientation lock (0 free, 1 portrait, 2 landscape, 3 fixed portrait, 4 fixed
// landscape): its allowed mask (30 outside 1-4) and the orientation forced when the
// current one is not allowed (0 for lock 0).
uint32_t lockAllowedMask(uint32_t lock) noexcept;
int32_t lockForcedOrientation(uint32_t lock) noexcept;
// The surface module's orientation lock.
uint32_t currentOrientationLock() noexcept;

// The Info.plist orientations (on an iPad its own list when it has one) as a mask.
uint32_t infoPlistOrientationMask() noexcept;
// The status-bar style from "UIStatusBarStyle" for a system version (major).
int32_t statusBarStyleFor(const std::string& style, int32_t systemMajor) noexcept;

// ---- Controllers ------------------------------------------------------------------

// The base of the shell's controllers: Info.plist orientations and status bar, and the
// switch that turns off rotation animations.
class QuillonViewController : public platform::UIViewController {
 public:
  QuillonViewController();
  void viewWillAppear(bool animated) override;
  bool prefersStatusBarHidden() const override;
  int32_t preferredStatusBarStyle() const override;
  uint32_t supportedInterfaceOrientations() const override;
  void willRotateToInterfaceOrientationDuration(int32_t orientation, double duration) override;
  void didRotateFromInterfaceOrientation(int32_t from) override;
  bool getDisableAnimationOnRotation() const noexcept { return _disableAnimationOnRotation; }

 private:
  bool _disableAnimationOnRotation;
};

class MainViewController : public QuillonViewController {
 public:
  explicit MainViewController(AppDelegateViews* delegate);
  ~MainViewController() override;
  void loadView() override {}  // the delegate gives the view

  static bool isBlitDirectionCompatibleWithLock(int32_t orientation, uint32_t lock) noexcept;
  bool shouldAutorotate() const override { return true; }
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const override;
  uint32_t supportedInterfaceOrientations() const override;
  int32_t preferredInterfaceOrientationForPresentation() const override;
  int32_t interfaceOrientation() const override;
  void willRotateToInterfaceOrientationDuration(int32_t orientation, double duration) override;
  void didRotateFromInterfaceOrientation(int32_t from) override;

  void forceCurrentOrientationAllowed(int32_t orientation, uint32_t mask);
  void changeOrientationLockToFixed(uint32_t lock);
  void changeOrientationLockToFree();
  void changeOrientationLock(int32_t lock);

  AppDelegateViews* appDelegate() const noexcept { return m_AppDelegate; }
  void setAppDelegate(AppDelegateViews* delegate) noexcept { m_AppDelegate = delegate; }
  bool isForcing() const noexcept { return m_forceRequestedOrientation; }

 private:
  AppDelegateViews* m_AppDelegate;  // not owned
  bool m_useFakeOrientation = false;
  int32_t m_fakeOrientation = platform::kOrientationPortrait;
  bool m_forceRequestedOrientation = false;
  int32_t m_requestedOrientation = platform::kOrientationPortrait;
  uint32_t m_requestedAllowedOrientations = platform::kOrientationMaskAll;
};

// Presented to make UIKit turn the interface; dismisses itself once it has appeared.
class ForceOrientation : public QuillonViewController {
 public:
  ForceOrientation(int32_t orientation, uint32_t mask) : m_newOrientation(orientation), m_mask(mask) {}
  uint32_t supportedInterfaceOrientations() const override { return m_mask; }
  int32_t preferredInterfaceOrientationForPresentation() const override { return m_newOrientation; }
  bool shouldAutorotateToInterfaceOrientation(int32_t o) const override { return o == m_newOrientation; }
  void viewDidAppear(bool animated) override;

 private:
  int32_t m_newOrientation;
  uint32_t m_mask;
};

// Shows an image; the launch image's view.
class ImageView : public platform::UIView {
 public:
  using UIView::UIView;
  const std::shared_ptr<platform::UIImage>& image() const noexcept { return image_; }
  void setImage(std::shared_ptr<platform::UIImage> image) { image_ = std::move(image); }

 private:
  std::shared_ptr<platform::UIImage> image_;
};

class LaunchImageViewController : public QuillonViewController {
 public:
  LaunchImageViewController();
  ~LaunchImageViewController() override;
  void loadView() override;
  static bool isThereImage(const std::string& name);
  // The image name for an interface orientation; empty when no image is found.
  std::string launchNameForOrientation(int32_t orientation) const;
  void viewWillLayoutSubviews();
  void viewWillAppear(bool animated) override;
  int32_t preferredInterfaceOrientationForPresentation() const override { return _initialOrientation; }
  bool shouldAutorotate() const override;
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const override;
  uint32_t supportedInterfaceOrientations() const override;

  const std::string& baseName() const noexcept { return _baseName; }
  void setBaseName(std::string name) { _baseName = std::move(name); }
  const std::shared_ptr<ImageView>& lauchImageView() const noexcept { return _lauchImageView; }
  int32_t initialOrientation() const noexcept { return _initialOrientation; }
  void setInitialOrientation(int32_t o) noexcept { _initialOrientation = o; }

 private:
  std::string _baseName;
  std::shared_ptr<ImageView> _lauchImageView;
  int32_t _initialOrientation = platform::kOrientationPortrait;
};

// ---- Views ------------------------------------------------------------------------

// The root view: holds the main view, the GL view and the launch image.
class TopView : public platform::UIView {
 public:
  using UIView::UIView;
  ~TopView() override;
};

// Signals the show condition when Core Animation displays the surface layer.
class LayerDelegate : public platform::CALayerDelegate {
 public:
  void displayLayer(platform::CALayer* layer) override;
};

// Shows the native surface and receives the touches.
class MainView : public platform::UIView {
 public:
  explicit MainView(platform::Rect frame);
  void didMoveToWindow() override;
  void setupLayer();
  void layoutSubviews() override;
  // Hand the touches to the pointer module.
  void touchesBegan(const std::vector<platform::UITouch>& touches) override;
  void touchesMoved(const std::vector<platform::UITouch>& touches) override;
  void touchesEnded(const std::vector<platform::UITouch>& touches) override;
  void touchesCancelled(const std::vector<platform::UITouch>& touches) override;
  const std::shared_ptr<platform::CALayer>& m_Layer() const noexcept { return m_Layer_; }

 private:
  std::shared_ptr<platform::CALayer> m_Layer_;
};

// ---- Screen size snapshot -----------------------------------------------------------

// The root view's size in points and the screen's scales, kept by the UI thread for
// readers on other threads. Before the root view exists, the main screen's bounds.
struct ScreenSnapshot {
  double width;
  double height;
  double scale;
  double nativeScale;
};
ScreenSnapshot screenSnapshot() noexcept;
// UI thread: records the root view's size.
void publishRootViewSize(platform::Size size) noexcept;
void forgetRootViewSize() noexcept;

// The display scale factor from "IOSDispScaleFactor" (null: absent) for a screen.
double displayScaleFactorFor(const char* setting, double scale, double nativeScale) noexcept;

}  // namespace quillon::views

// The views define entries that lower modules declare: the screen size of the
// configuration (core/config), the display scale factor and the layer set-up (the
// device's platform half), the root view's size and the orientation lock (the
// surface's platform half).
extern "C" {

// Reports an OS orientation: status bar, then application event 100 of device 200.
qmoResult qmoSetOsOrientation(int32_t osOrientation) noexcept;

}  // extern "C"
