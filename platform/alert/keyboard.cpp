// The soft keyboard: shown and hidden with its will, frame and did notifications.
#include "platform/alert/alert.h"
#include "platform/app/app.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

// Keeps one visibility flag for the keyboard and turns each change of it into three notifications
// queued for the UI loop. show and hide flip the flag before posting, so isVisible and frame give
// the new state before observers hear of it. Frames are worked out from the current screen bounds
// on each call and not stored.
std::atomic<bool> gVisible{false};

Rect shownFrame() noexcept {
  const Rect screen = UIScreen::mainScreen().bounds();
  // A 768x1024 screen gets 216, so the frame starts at y 808; a square screen counts as upright.
  const double height = screen.size.width > screen.size.height ? 162 : 216;
  return {{0, screen.size.height - height}, {screen.size.width, height}};
}

Rect hiddenFrame() noexcept {
  Rect r = shownFrame();
  r.origin.y = UIScreen::mainScreen().bounds().size.height;
  return r;
}

void postMove(Rect from, Rect to, const char* will, const char* name) {
  Notification ahead;
  ahead.name = will;
  ahead.frameBegin = from;
  ahead.frameEnd = to;
  Notification change;
  change.name = kKeyboardDidChangeFrameNotification;
  change.frameBegin = from;
  change.frameEnd = to;
  Notification done = change;
  done.name = name;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.postNotificationOnUILoop(std::move(ahead));
  center.postNotificationOnUILoop(std::move(change));
  center.postNotificationOnUILoop(std::move(done));
}

}  // namespace

void Keyboard::show() {
  // The thread check comes first, so a refused call leaves the flag alone; exchange makes a
  // repeated show post nothing.
  if (!uiThreadCheck("Keyboard::show") || gVisible.exchange(true)) return;
  postMove(hiddenFrame(), shownFrame(), kKeyboardWillShowNotification, kKeyboardDidShowNotification);
}

void Keyboard::hide() {
  if (!uiThreadCheck("Keyboard::hide") || !gVisible.exchange(false)) return;
  postMove(shownFrame(), hiddenFrame(), kKeyboardWillHideNotification, kKeyboardDidHideNotification);
}

bool Keyboard::isVisible() noexcept { return gVisible.load(); }

Rect Keyboard::frame() noexcept { return gVisible.load() ? shownFrame() : hiddenFrame(); }

}  // namespace quillon::platform
