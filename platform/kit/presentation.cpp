// The record of view controllers presented and dismissed.
#include <algorithm>
#include <atomic>

#include "platform/kit/kit.h"
#include "platform/log/log.h"

namespace quillon::platform {
namespace {
// Points at the one log that is recording, or at null; presentationRecord appends to that log and
// otherwise drops the event. A second log made meanwhile is never registered, so it stays empty.
std::atomic<PresentationLog*> gLog{nullptr};
}  // namespace

PresentationLog::PresentationLog() {
  PresentationLog* none = nullptr;
  if (!gLog.compare_exchange_strong(none, this)) logWrite("platform: a presentation log is already recording");
}

PresentationLog::~PresentationLog() {
  // The exchange clears the pointer only if it still names this log, so destroying an unregistered
  // one leaves the active recording running.
  PresentationLog* self = this;
  gLog.compare_exchange_strong(self, nullptr);
}

size_t PresentationLog::presentedCount() const noexcept {
  return size_t(std::count_if(entries_.begin(), entries_.end(), [](const Presentation& p) { return p.presented; }));
}

size_t PresentationLog::dismissedCount() const noexcept { return entries_.size() - presentedCount(); }

void PresentationLog::releaseDismissed() noexcept {
  for (Presentation& p : entries_) {
    if (p.presented) continue;
    // Entries that presented the same controller hold references too. p itself is reset last,
    // since the comparison needs its pointer; the entries remain, so the counts don't change.
    for (Presentation& q : entries_)
      if (q.controller == p.controller && &q != &p) q.controller.reset();
    p.controller.reset();
  }
}

void presentationRecord(bool presented, const std::shared_ptr<UIViewController>& controller,
                        const UIViewController* presenter) {
  if (PresentationLog* log = gLog.load(std::memory_order_acquire)) log->entries_.push_back({presented, controller, presenter});
}

}  // namespace quillon::platform
