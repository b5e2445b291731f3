// The alerts on screen: their log lines, their time-out, and the presses and typing that answer them.
#include <algorithm>
#include <cstdio>

#include "platform/alert/alert.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

// Keeps the stack of alerts on screen and gives each one a timer that answers it when nobody else
// does. Alert objects enter through shown(), which logs them and starts the timer, and leave
// through answered(), which cancels it and removes the entry. Presses from scripts and from the
// timer go to the alert object itself, which calls back into answered(), so an entry can vanish
// from the stack in the middle of a press. The stack belongs to the UI thread; the time-out and
// the count are atomics so that other threads can use them.
constexpr uint64_t kDefaultTimeoutMs = 10000;

// Exactly one of controller and view is set. The shared pointer keeps the alert alive while it is
// on screen.
struct Shown {
  std::shared_ptr<UIAlertController> controller;
  std::shared_ptr<UIAlertView> view;
  UITimerId timer;
  uint64_t timeoutMs;  // the time-out it was shown with
  // The alert's address identifies the entry, because positions and pointers in gShown change as
  // alerts come and go.
  const void* key() const noexcept {
    return controller ? static_cast<const void*>(controller.get()) : static_cast<const void*>(view.get());
  }
};

std::atomic<uint64_t> gTimeout{kDefaultTimeoutMs};
// Mirrors gShown.size() after every push and erase: the alerts on screen now, not a running total.
std::atomic<size_t> gShownCount{0};
std::vector<Shown> gShown;  // UI thread only; the top alert last

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

void logShown(const std::string& title, const std::string& message, const std::vector<std::string>& buttons) {
  std::string line = "alert: shown " + quoted(title) + " " + quoted(message);
  for (const auto& b : buttons) line += " [" + b + "]";
  logWrite(line.c_str());
}

// Titles come in button order, so a position in this list is also the index that press() takes.
std::vector<std::string> buttonsOf(const Shown& s) {
  std::vector<std::string> titles;
  if (s.controller) {
    for (const auto& a : s.controller->actions()) titles.push_back(a->title());
  } else {
    for (int64_t i = 0; i < s.view->numberOfButtons(); ++i) titles.push_back(s.view->buttonTitleAtIndex(i));
  }
  return titles;
}

// The button an unanswered alert gets: its cancel button, else its first (the only one when there is one).
int64_t defaultButton(const Shown& s) {
  if (s.controller) {
    const auto& actions = s.controller->actions();
    for (size_t i = 0; i < actions.size(); ++i)
      if (actions[i]->style() == UIAlertActionStyle::Cancel) return int64_t(i);
    // -1 tells timeOut that there is nothing to press. With an OK button at 0 and a cancel-style
    // one at 1, the loop above has already returned 1.
    return actions.empty() ? -1 : 0;
  }
  if (s.view->cancelButtonIndex() >= 0) return s.view->cancelButtonIndex();
  return s.view->numberOfButtons() > 0 ? 0 : -1;
}

// The pointer holds only until gShown next changes.
Shown* find(const void* key) {
  auto it = std::find_if(gShown.begin(), gShown.end(), [key](const Shown& s) { return s.key() == key; });
  return it == gShown.end() ? nullptr : &*it;
}

// Takes the entry by value because the press makes answered() erase the original; the copy keeps
// the alert alive until the call returns. True means that the button exists: a controller already
// answered still ignores the press.
bool press(Shown entry, int64_t index) {
  if (entry.controller) {
    if (index < 0 || size_t(index) >= entry.controller->actions().size()) return false;
    entry.controller->pressActionAtIndex(size_t(index));
    return true;
  }
  if (index < 0 || index >= entry.view->numberOfButtons()) return false;
  entry.view->pressButtonAtIndex(index);
  return true;
}

void timeOut(const void* key) {
  Shown* s = find(key);
  // The alert may have left the stack already, in which case there is nothing to answer.
  if (s == nullptr) return;
  // This timer has fired, so its id is dropped before answered() hands the field to cancel().
  s->timer = 0;
  // A copy, since both routes below erase the entry that s points to.
  const Shown entry = *s;
  const std::string title = entry.controller ? entry.controller->title() : entry.view->title();
  const int64_t index = defaultButton(entry);
  const auto buttons = buttonsOf(entry);
  char ms[32];
  std::snprintf(ms, sizeof ms, "%llu", static_cast<unsigned long long>(entry.timeoutMs));
  if (index < 0) {
    logWrite(("alert: " + quoted(title) + " unanswered after " + ms + " ms and has no button: dismissed").c_str());
    // The controller's dismissal is not preceded by a press here, so the entry is removed
    // explicitly. For a view, the dismissal calls answered() again, which then finds no entry.
    alert_detail::answered(key, title, "");
    if (entry.controller)
      entry.controller->dismissViewControllerAnimatedCompletion(true, nullptr);
    else
      entry.view->dismissWithClickedButtonIndexAnimated(0, true);
    return;
  }
  logWrite(("alert: " + quoted(title) + " unanswered after " + ms + " ms: pressing " + quoted(buttons[size_t(index)])).c_str());
  press(entry, index);
}

void add(Shown entry, const std::string& title, const std::string& message) {
  logShown(title, message, buttonsOf(entry));
  // Taken before the entry is moved into the stack. The timer captures this key, not a pointer to
  // the entry, which could move.
  const void* key = entry.key();
  // Fixed per alert: one shown with 10000 keeps that timer, and that number in its log line, even
  // if alertSetTimeout(0) follows.
  entry.timeoutMs = gTimeout.load();
  entry.timer = RunLoop::main().postAfter(entry.timeoutMs, [key] { timeOut(key); });
  gShown.push_back(std::move(entry));
  gShownCount.store(gShown.size());
}

}  // namespace

namespace alert_detail {

void shown(std::shared_ptr<UIAlertController> controller) {
  // Copied first, because the controller pointer is moved into the entry.
  const std::string title = controller->title(), message = controller->message();
  add({std::move(controller), nullptr, 0, 0}, title, message);
}

void shown(std::shared_ptr<UIAlertView> view) {
  const std::string title = view->title(), message = view->message();
  add({nullptr, std::move(view), 0, 0}, title, message);
}

// Safe to call twice for one alert: a pressed alert view reports its button title, then its
// dismissal reports an empty one, and the second call finds no entry. An empty button leaves out
// the "answered" log line.
void answered(const void* alert, const std::string& title, const std::string& button) {
  auto it = std::find_if(gShown.begin(), gShown.end(), [alert](const Shown& s) { return s.key() == alert; });
  if (it == gShown.end()) return;
  RunLoop::main().cancel(it->timer);
  if (!button.empty()) logWrite(("alert: " + quoted(title) + " answered " + quoted(button)).c_str());
  const Shown keep = *it;  // released after the registry is consistent
  gShown.erase(it);
  gShownCount.store(gShown.size());
}

}  // namespace alert_detail

void alertSetTimeout(uint64_t ms) noexcept { gTimeout.store(ms); }
uint64_t alertTimeout() noexcept { return gTimeout.load(); }
size_t alertShownCount() noexcept { return gShownCount.load(); }

bool alertTopInfo(std::string* title, std::vector<std::string>* buttons) {
  if (!uiThreadCheck("alertTopInfo") || gShown.empty()) return false;
  const Shown& top = gShown.back();
  if (title != nullptr) *title = top.controller ? top.controller->title() : top.view->title();
  if (buttons != nullptr) *buttons = buttonsOf(top);
  return true;
}

bool alertPressButton(int64_t index) {
  if (!uiThreadCheck("alertPressButton") || gShown.empty()) return false;
  return press(gShown.back(), index);
}

bool alertPressButtonTitled(const std::string& title) {
  if (!uiThreadCheck("alertPressButtonTitled") || gShown.empty()) return false;
  const auto buttons = buttonsOf(gShown.back());
  auto it = std::find(buttons.begin(), buttons.end(), title);
  // When several buttons share the title, the first one is pressed.
  return it != buttons.end() && press(gShown.back(), it - buttons.begin());
}

bool alertCancelBySystem() {
  if (!uiThreadCheck("alertCancelBySystem") || gShown.empty() || !gShown.back().view) return false;
  // Holds the view through the cancellation, which erases its entry from the stack.
  const std::shared_ptr<UIAlertView> view = gShown.back().view;
  view->cancelBySystem();
  return true;
}

namespace {
// The top alert's first text field, kept alive by the alert held in `keep`.
UITextField* topField(Shown* keep) {
  *keep = gShown.back();
  if (keep->controller) return keep->controller->textFields().empty() ? nullptr : keep->controller->textFields().front().get();
  return keep->view->textFieldAtIndex(0);
}
}  // namespace

bool alertInsertText(const std::string& text) {
  if (!uiThreadCheck("alertInsertText") || gShown.empty()) return false;
  Shown keep;
  UITextField* field = topField(&keep);
  if (field == nullptr) return false;
  // Goes through the field's typing path, unlike the direct replacement in alertTypeText.
  field->insertText(text);
  return true;
}

bool alertTypeText(const std::string& text, bool pressReturn) {
  if (!uiThreadCheck("alertTypeText") || gShown.empty()) return false;
  const Shown& top = gShown.back();
  UITextField* field = nullptr;
  // Pressing return may lead to the alert being answered, which would leave top dangling; these
  // copies keep the alert and its field alive.
  std::shared_ptr<UIAlertView> keepView = top.view;
  std::shared_ptr<UIAlertController> keepController = top.controller;
  if (keepController) {
    if (!keepController->textFields().empty()) field = keepController->textFields().front().get();
  } else {
    field = keepView->textFieldAtIndex(0);
  }
  if (field == nullptr) return false;
  // Assigns the text directly, so the should-change hook is not asked.
  field->setText(text);
  if (pressReturn) field->pressReturn();
  return true;
}

}  // namespace quillon::platform
