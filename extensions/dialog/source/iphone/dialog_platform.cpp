// The alert box's UI half: an alert controller presented by the root view controller
// one main-queue turn after the request, one at a time (systems from version 8), or an
// alert view shown at once over any still up (version 7). Everything here runs on the
// UI thread, except start and stop.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "extensions/dialog/dialog_platform.h"
#include "extensions/kit/kit.h"
#include "platform/alert/alert.h"
#include "platform/runloop/runloop.h"

namespace {

namespace pf = quillon::platform;

// The copy of a request handed to the main queue.
struct qmoDialogAlertInfoData {
  std::optional<std::string> message, title, button0, button1, button2;
  int32_t id = -1;
};

// An alert controller that tells its owner when it goes.
class UIAlertControllerExtended : public pf::UIAlertController {
 public:
  using UIAlertController::UIAlertController;
  std::function<void()> viewWillDisappearCB;
  void viewWillDisappear(bool animated) override {
    UIAlertController::viewWillDisappear(animated);
    if (viewWillDisappearCB) viewWillDisappearCB();
  }
};

// The one delegate of the extension's alerts and the alerts open.
class MessageBoxDelegate : public pf::UIAlertViewDelegate {
 public:
  struct Open {
    std::shared_ptr<UIAlertControllerExtended> controller;
    std::shared_ptr<pf::UIAlertView> view;
    int32_t tag;
  };
  std::vector<Open> alertViews;

  bool alertUp() const noexcept {
    for (const Open& o : alertViews) {
      if (o.controller && o.controller->isViewLoaded()) return true;
      if (o.view && o.view->isVisible()) return true;
    }
    return false;
  }
  void alertViewClickedButtonAtIndex(pf::UIAlertView* alertView, int64_t index) override {
    for (const Open& o : alertViews)
      if (o.view.get() == alertView) pressed(o.tag, int32_t(index));
  }
  // The system cancelled it: it leaves the open alerts, with no event.
  bool alertViewCancel(pf::UIAlertView* alertView) override {
    alertView->setDelegate(nullptr);
    std::erase_if(alertViews, [alertView](const Open& o) { return o.view.get() == alertView; });
    return true;
  }
  static void pressed(int32_t id, int32_t button) noexcept {
    qmoDialogButtonResult result{id, button};
    qmoEdkCallbacksEnqueue(qmoDialogHash(), qmoDialogEventId, &result, sizeof result, nullptr, 0, nullptr, nullptr);
  }
};

std::mutex gDataMutex;  // the data is written on the UI thread, emptied by start and stop
qmoDialogAlertInfoData s_AlertInfoData;
std::atomic<bool> gStarted{false};
MessageBoxDelegate& m_MessageBoxDelegate() {
  static MessageBoxDelegate* delegate = new MessageBoxDelegate;  // alerts may outlive a stop
  return *delegate;
}

std::optional<std::string> text(const char* s) { return s != nullptr ? std::optional<std::string>(s) : std::nullopt; }

int32_t osMajor() { return int32_t(quillon::device::systemVersion()); }

void AddUIViewController(const qmoDialogAlertInfoData& info) {
  quillon::platform::UIViewController* root = qmoEdkGetUIViewController();
  MessageBoxDelegate& delegate = m_MessageBoxDelegate();
  if (root == nullptr || !gStarted.load() || !info.title || !info.message || !info.button0) return;
  if (delegate.alertUp()) return;  // one alert at a time: the request is dropped
  auto alert = std::make_shared<UIAlertControllerExtended>(*info.title, *info.message);
  const std::optional<std::string>* buttons[] = {&info.button0, &info.button1, &info.button2};
  for (int32_t i = 0; i < 3 && buttons[i]->has_value(); ++i) {
    const int32_t id = info.id;
    alert->addAction(pf::UIAlertAction::actionWithTitleStyleHandler(
        **buttons[i], pf::UIAlertActionStyle::Default,
        [id, i](pf::UIAlertAction&) { MessageBoxDelegate::pressed(id, i); }));
  }
  alert->viewWillDisappearCB = [] { m_MessageBoxDelegate().alertViews.clear(); };
  delegate.alertViews.push_back({alert, nullptr, info.id});
  // Presented over whatever the root shows already (the launch image, for one).
  pf::UIViewController* presenter = root;
  while (presenter->presentedViewController() != nullptr) presenter = presenter->presentedViewController();
  presenter->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void showAlertView(const qmoDialogAlertInfo& info) {
  MessageBoxDelegate& delegate = m_MessageBoxDelegate();
  auto view = std::make_shared<pf::UIAlertView>(info.title, info.message, &delegate, nullptr);
  view->addButtonWithTitle(info.button0);
  if (info.button1 != nullptr) {
    view->addButtonWithTitle(info.button1);
    if (info.button2 != nullptr) view->addButtonWithTitle(info.button2);
  }
  delegate.alertViews.push_back({nullptr, view, info.id});
  view->show();
}

}  // namespace

extern "C" {

qmoResult qmoDialogAlertBox_platform(const qmoDialogAlertInfo* info) noexcept {
  // Both system paths refuse the same records: what cannot be shown is reported at once.
  if (info == nullptr || info->title == nullptr || info->message == nullptr || info->button0 == nullptr)
    return quillon::extkit::fail(qmoDialogHash(), QMO_ERR_PARAM, qmoResult(QMO_FAILURE));
  return quillon::extkit::guarded(
      "qmoDialog", "showing an alert",
      [&]() -> qmoResult {
        // Version 7 alert views stack, each answered on its own; from version 8 an
        // alert asked for while another is up is dropped on the main queue's turn.
        if (osMajor() < 8) {
          showAlertView(*info);
          return QMO_SUCCESS;
        }
        {
          std::lock_guard<std::mutex> lock(gDataMutex);
          s_AlertInfoData = {text(info->message), text(info->title), text(info->button0), text(info->button1),
                             text(info->button2), info->id};
        }
        // A later request made before this turn replaces the data: only it is shown.
        pf::RunLoop::main().post([] {
          qmoDialogAlertInfoData copy;
          {
            std::lock_guard<std::mutex> lock(gDataMutex);
            copy = s_AlertInfoData;
          }
          AddUIViewController(copy);
        });
        return QMO_SUCCESS;
      },
      QMO_SUCCESS);
}

qmoResult qmoDialogInit_platform() noexcept {
  {
    std::lock_guard<std::mutex> lock(gDataMutex);
    s_AlertInfoData = {};
  }
  m_MessageBoxDelegate();
  gStarted.store(true);
  return QMO_SUCCESS;
}

void qmoDialogTerminate_platform() noexcept {
  gStarted.store(false);
  std::lock_guard<std::mutex> lock(gDataMutex);
  s_AlertInfoData = {};
}

}  // extern "C"
