// Views of the platform stand-in: geometry, responders and the first responder,
// views with frame, bounds, hierarchy and a layout pass, windows, view controllers
// with present and dismiss and the interface-orientation questions, the main screen
// and the current device. UI objects are used on the UI thread only; the screen's
// and the device's read-outs may be read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::platform {

struct Point {
  double x;
  double y;
  bool operator==(const Point&) const = default;
};
static_assert(sizeof(Point) == 16 && offsetof(Point, y) == 8);

struct Size {
  double width;
  double height;
  bool operator==(const Size&) const = default;
};
static_assert(sizeof(Size) == 16 && offsetof(Size, height) == 8);

struct Rect {
  Point origin;
  Size size;
  bool contains(Point p) const noexcept {
    return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.width && p.y < origin.y + size.height;
  }
  bool operator==(const Rect&) const = default;
};
static_assert(sizeof(Rect) == 32 && offsetof(Rect, size) == 16);

// Interface and device orientations share the numbers 1-4; the device adds 5 (face up)
// and 6 (face down); a mask has bit (1 << orientation) for each interface orientation.
enum : int32_t {
  kOrientationUnknown = 0,
  kOrientationPortrait = 1,
  kOrientationPortraitUpsideDown = 2,
  kOrientationLandscapeRight = 3,
  kOrientationLandscapeLeft = 4,
  kOrientationFaceUp = 5,
  kOrientationFaceDown = 6,
};
inline constexpr uint32_t kOrientationMaskAll = 30;

enum : uint32_t { kAutoresizingFlexibleWidth = 2, kAutoresizingFlexibleHeight = 16 };

enum class TouchPhase : int32_t { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

struct UITouch {
  int64_t id;          // the same for every phase of one finger
  TouchPhase phase;
  int32_t tapCount;
  Point location;      // window points
  Point previousLocation;
  double force;        // 0 when the screen measures none
  uint64_t timestampMs;
};
static_assert(offsetof(UITouch, phase) == 8 && offsetof(UITouch, tapCount) == 12 && offsetof(UITouch, location) == 16 &&
              offsetof(UITouch, previousLocation) == 32 && offsetof(UITouch, force) == 48 &&
              offsetof(UITouch, timestampMs) == 56 && sizeof(UITouch) == 64);

// Receives keys and text while it is the first responder.
class UIResponder {
 public:
  UIResponder() = default;
  virtual ~UIResponder();
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;

  virtual bool canBecomeFirstResponder() const { return false; }
  bool becomeFirstResponder();
  bool resignFirstResponder();
  bool isFirstResponder() const noexcept;
  static UIResponder* firstResponder() noexcept;

  virtual void insertText(const std::string&) {}
  virtual void deleteBackward() {}
  virtual void keyPressed(int32_t /*code*/, bool /*down*/) {}

 protected:
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
};

// A 32-bit image: words 0xFFRRGGBB in native byte order (bytes blue, green, red, unused),
// rows `pitch` bytes apart. The pixels are not copied: `storage` keeps them alive when
// they belong to someone else, and may be null when the maker keeps them alive itself.
// A maker that goes on writing the pixels gives a guard that readers hold while reading.
struct CGImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  const void* pixels = nullptr;
  std::shared_ptr<const void> storage;
  std::shared_ptr<std::mutex> guard;
};
using CGImageRef = std::shared_ptr<const CGImage>;

class CALayer;

class CALayerDelegate {
 public:
  virtual ~CALayerDelegate() = default;
  virtual void displayLayer(CALayer* layer) = 0;
};

// The layer behind every view (UI thread only). setNeedsDisplay has the UI loop run a
// display pass: the screen is composited again, then the delegate's displayLayer is told.
class CALayer : public std::enable_shared_from_this<CALayer> {
 public:
  const CGImageRef& contents() const noexcept { return contents_; }
  void setContents(CGImageRef image) noexcept { contents_ = std::move(image); }
  CALayerDelegate* delegate() const noexcept { return delegate_; }
  void setDelegate(CALayerDelegate* delegate) noexcept { delegate_ = delegate; }  // not owned
  Rect frame() const noexcept { return frame_; }
  void setFrame(Rect frame) noexcept { frame_ = frame; }
  // Contents drawn larger or smaller than their pixels: nearest filtering when set.
  bool nearestFiltering() const noexcept { return nearest_; }
  void setNearestFiltering(bool on) noexcept { nearest_ = on; }

  void setNeedsDisplay();
  bool needsDisplay() const noexcept { return needsDisplay_; }
  // The display pass: the screen composited with the contents, then the delegate's
  // displayLayer. `programFrame`: the program's frame it shows (Compositor::composite).
  void display(uint64_t programFrame = 0);

 private:
  CGImageRef contents_;
  CALayerDelegate* delegate_ = nullptr;
  Rect frame_{};
  bool nearest_ = false;
  bool needsDisplay_ = false;
};

class UIWindow;

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
 public:
  explicit UIView(Rect frame = {});
  ~UIView() override;

  // The view's layer; its frame follows the view's.
  CALayer* layer() const noexcept { return layer_.get(); }
  const std::shared_ptr<CALayer>& sharedLayer() const noexcept { return layer_; }

  Rect frame() const noexcept { return frame_; }
  void setFrame(Rect frame);
  Rect bounds() const noexcept { return {boundsOrigin_, frame_.size}; }
  void setBounds(Rect bounds);
  Point center() const noexcept;
  void setCenter(Point center);

  uint32_t autoresizingMask() const noexcept { return autoresizingMask_; }
  void setAutoresizingMask(uint32_t mask) noexcept { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const noexcept { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) noexcept { autoresizesSubviews_ = on; }
  bool isHidden() const noexcept { return hidden_; }
  void setHidden(bool hidden) noexcept { hidden_ = hidden; }
  bool isMultipleTouchEnabled() const noexcept { return multipleTouch_; }
  void setMultipleTouchEnabled(bool on) noexcept { multipleTouch_ = on; }
  bool isUserInteractionEnabled() const noexcept { return interaction_; }
  void setUserInteractionEnabled(bool on) noexcept { interaction_ = on; }
  bool clearsContextBeforeDrawing() const noexcept { return clearsContext_; }
  void setClearsContextBeforeDrawing(bool on) noexcept { clearsContext_ = on; }
  uint32_t backgroundColor() const noexcept { return background_; }  // 0xAARRGGBB
  void setBackgroundColor(uint32_t argb) noexcept { background_ = argb; }

  // Hierarchy. Adding a view that has a superview moves it.
  void addSubview(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();
  // Moves a subview behind its siblings.
  void sendSubviewToBack(const UIView* view);
  UIView* superview() const noexcept { return superview_; }
  const std::vector<std::shared_ptr<UIView>>& subviews() const noexcept { return subviews_; }
  virtual UIWindow* window() const noexcept;
  bool isDescendantOfView(const UIView* view) const noexcept;

  // Layout pass: runs at the end of the UI loop's turn for the windows whose views
  // asked for it; layoutIfNeeded runs it at once.
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const noexcept { return needsLayout_; }
  void setNeedsDisplay() noexcept { needsDisplay_ = true; }
  bool needsDisplay() const noexcept { return needsDisplay_; }
  void clearNeedsDisplay() noexcept { needsDisplay_ = false; }

  // Coordinates between views; a null view means the window's coordinates.
  Point convertPointToView(Point point, const UIView* view) const noexcept;
  Rect convertRectToView(Rect rect, const UIView* view) const noexcept;
  // The deepest visible, interactive view that contains the point (in this view's bounds).
  UIView* hitTestWithEvent(Point point) noexcept;

  virtual void layoutSubviews() {}
  virtual void didMoveToWindow() {}
  virtual void touchesBegan(const std::vector<UITouch>&) {}
  virtual void touchesMoved(const std::vector<UITouch>&) {}
  virtual void touchesEnded(const std::vector<UITouch>&) {}
  virtual void touchesCancelled(const std::vector<UITouch>&) {}

  static void setAnimationsEnabled(bool on) noexcept;
  static bool areAnimationsEnabled() noexcept;

 private:
  Point originInWindow() const noexcept;
  void applyAutoresizing(Size oldSize);
  void moveToWindow(UIWindow* window);

  std::shared_ptr<CALayer> layer_ = std::make_shared<CALayer>();
  Rect frame_{};
  Point boundsOrigin_{};
  uint32_t autoresizingMask_ = 0;
  bool autoresizesSubviews_ = true;
  bool hidden_ = false;
  bool multipleTouch_ = false;
  bool interaction_ = true;
  bool clearsContext_ = true;
  bool needsLayout_ = false;
  bool needsDisplay_ = false;
  uint32_t background_ = 0;
  UIView* superview_ = nullptr;
  UIWindow* window_ = nullptr;
  std::vector<std::shared_ptr<UIView>> subviews_;
};

class UIViewController;

class UIWindow : public UIView {
 public:
  explicit UIWindow(Rect frame = {});
  ~UIWindow() override;
  UIWindow* window() const noexcept override { return const_cast<UIWindow*>(this); }

  void makeKeyAndVisible();
  bool isKeyWindow() const noexcept;
  static UIWindow* keyWindow() noexcept;
  static const std::vector<UIWindow*>& windows() noexcept;  // UI thread

  const std::shared_ptr<UIViewController>& rootViewController() const noexcept { return root_; }
  // The root controller's view fills the window.
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Delivers a scripted touch: the view that a touch began on receives all its phases.
  void sendTouch(const UITouch& touch);

 private:
  friend class UIViewController;
  friend bool rotateInterfaceToOrientation(int32_t orientation);
  void installRootView();
  std::shared_ptr<UIViewController> root_;
  struct Tracked {
    int64_t id;
    std::weak_ptr<UIView> view;
    bool isWindow;
  };
  std::vector<Tracked> touches_;
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
 public:
  UIViewController() = default;
  ~UIViewController() override;

  // Loads the view on first use (loadView, then viewDidLoad).
  const std::shared_ptr<UIView>& view();
  void setView(std::shared_ptr<UIView> view);
  bool isViewLoaded() const noexcept { return view_ != nullptr; }

  // Presentation completes on the UI loop: viewDidAppear, then the completion.
  // A controller that cannot show in the current interface orientation turns the
  // interface to its preferred one first.
  void presentViewControllerAnimatedCompletion(std::shared_ptr<UIViewController> controller, bool animated,
                                               std::function<void()> completion);
  // Dismisses the controller this one presented, or this one when it presents none.
  void dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion);
  UIViewController* presentedViewController() const noexcept { return presented_.get(); }
  UIViewController* presentingViewController() const noexcept { return presenting_; }

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}

  virtual bool shouldAutorotate() const { return true; }
  virtual bool shouldAutorotateToInterfaceOrientation(int32_t) const { return true; }
  virtual uint32_t supportedInterfaceOrientations() const { return kOrientationMaskAll; }
  virtual int32_t preferredInterfaceOrientationForPresentation() const;
  virtual int32_t interfaceOrientation() const;  // the application's status-bar orientation
  virtual void willRotateToInterfaceOrientationDuration(int32_t /*orientation*/, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(int32_t /*from*/) {}
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual int32_t preferredStatusBarStyle() const { return 0; }

 private:
  friend class UIWindow;
  std::shared_ptr<UIView> view_;
  std::shared_ptr<UIViewController> presented_;
  UIViewController* presenting_ = nullptr;
  UIWindow* rootOf_ = nullptr;  // the window whose root this controller is
};

// Turns the interface of the key window to an orientation (1-4): the root controller
// and the controllers it presents hear willRotate and didRotate, the status-bar
// orientation changes and the window takes the screen's new bounds. Answers whether it turned.
bool rotateInterfaceToOrientation(int32_t orientation);

// The main screen, in points. Its bounds follow the interface orientation.
class UIScreen {
 public:
  static UIScreen& mainScreen() noexcept;
  Rect bounds() const noexcept;
  double scale() const noexcept { return scale_.load(std::memory_order_relaxed); }
  double nativeScale() const noexcept { return nativeScale_.load(std::memory_order_relaxed); }
  // Tests and launch: the portrait size in points and the scales.
  void configure(double width, double height, double scale, double nativeScale) noexcept;

 private:
  std::atomic<double> width_{375}, height_{667}, scale_{2}, nativeScale_{2};
};

enum : int32_t { kIdiomPhone = 0, kIdiomPad = 1 };
enum : int32_t { kBatteryUnknown = 0, kBatteryUnplugged = 1, kBatteryCharging = 2, kBatteryFull = 3 };

struct DeviceDescription {
  std::string hardwareModel = "iPhone8,1";  // what "hw.machine" answers on the device
  std::string model = "iPhone";
  std::string name = "Quillon device";
  std::string systemName = "iOS";
  std::string systemVersion = "9.3";
  int32_t idiom = kIdiomPhone;
};

class UIDevice {
 public:
  static UIDevice& currentDevice() noexcept;

  std::string hardwareModel() const;
  std::string model() const;
  std::string name() const;
  std::string systemName() const;
  std::string systemVersion() const;
  int32_t userInterfaceIdiom() const noexcept { return idiom_.load(std::memory_order_relaxed); }
  void configure(const DeviceDescription& description);

  int32_t orientation() const noexcept { return orientation_.load(std::memory_order_acquire); }
  // Like the device, it reports the orientation it holds as soon as reports start.
  void beginGeneratingDeviceOrientationNotifications() noexcept;
  void endGeneratingDeviceOrientationNotifications() noexcept { orientationNotes_.store(false); }
  bool isGeneratingDeviceOrientationNotifications() const noexcept { return orientationNotes_.load(); }

  int32_t batteryState() const noexcept { return batteryState_.load(std::memory_order_acquire); }
  float batteryLevel() const noexcept { return batteryLevel_.load(std::memory_order_acquire); }
  bool isBatteryMonitoringEnabled() const noexcept { return batteryMonitoring_.load(); }
  void setBatteryMonitoringEnabled(bool on) noexcept { batteryMonitoring_.store(on); }

  bool isProximityMonitoringEnabled() const noexcept { return proximityMonitoring_.load(); }
  void setProximityMonitoringEnabled(bool on) noexcept { proximityMonitoring_.store(on); }
  bool proximityState() const noexcept { return proximity_.load(std::memory_order_acquire); }

  // What the world does to the device (scripted input, UI thread): a new orientation
  // posts the orientation notification and turns the interface when the controllers
  // allow it; a new battery state (not a new level alone) posts its notification while monitoring
  // is on.
  void changeOrientation(int32_t orientation);
  void changeBattery(int32_t state, float level);
  void changeProximity(bool near) noexcept { proximity_.store(near, std::memory_order_release); }

 private:
  mutable std::mutex mutex_;
  DeviceDescription description_;
  std::atomic<int32_t> idiom_{kIdiomPhone};
  std::atomic<int32_t> orientation_{kOrientationPortrait};
  std::atomic<bool> orientationNotes_{false};
  std::atomic<int32_t> batteryState_{kBatteryUnplugged};
  std::atomic<float> batteryLevel_{1.0f};
  std::atomic<bool> batteryMonitoring_{false};
  std::atomic<bool> proximityMonitoring_{false};
  std::atomic<bool> proximity_{false};
};

}  // namespace quillon::platform
