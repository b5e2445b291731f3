// The splash list: the timing of each splash, adding, moving on, redrawing and the wait at the end.
#include <new>

#include "core/device/device.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/timer/timer.h"
#include "display/splash/splash.h"

// ---- Duration and the base splash ---------------------------------------------------

void qmoSplashDuration::onShow() noexcept {
  // Only the first show starts the clock, so a redraw does not prolong the splash.
  if (shown.load(std::memory_order_acquire) != 0) return;
  start.store(int64_t(qmoTimerGetUST()), std::memory_order_relaxed);
  shown.store(1, std::memory_order_release);
}

bool qmoSplashDuration::isElapsed() const noexcept {
  const int64_t began = start.load(std::memory_order_acquire);
  // Strictly greater: with a duration of 500, a difference of 500 has not elapsed and 501 has.
  return int64_t(qmoTimerGetUST()) - began > duration.load(std::memory_order_relaxed);
}

qmoISplashScreen::qmoISplashScreen(int64_t durationMs) noexcept : m_Duration{}, m_Showing{0} {
  m_Duration.duration.store(durationMs);
}

qmoISplashScreen::~qmoISplashScreen() = default;

bool qmoISplashScreen::isCompleted() noexcept {
  // A splash still being drawn is not complete, however long ago its time ran out.
  return m_Duration.isElapsed() && m_Showing.load(std::memory_order_acquire) == 0;
}

bool qmoISplashScreen::beginShow() noexcept {
  // The exchange lets one thread win the right to draw. Whoever gets true must call endShow(), or
  // the splash never completes and destroy() waits forever.
  if (m_Showing.exchange(1, std::memory_order_acq_rel) != 0) return false;
  m_Duration.onShow();
  return true;
}

void qmoISplashScreen::endShow() noexcept { m_Showing.store(0, std::memory_order_release); }

void qmoISplashScreen::show() noexcept {
  if (!beginShow()) return;
  show_impl();
  endShow();
}

// ---- The manager ------------------------------------------------------------------------

qmoSplashScreenManager::~qmoSplashScreenManager() {
  // The list owns its nodes and their splashes. No lock is taken here, so no other thread may
  // still be using the manager.
  while (m_Head != nullptr) {
    Node* node = m_Head;
    m_Head = node->next;
    delete node->splash;
    delete node;
  }
  m_Tail = nullptr;
}

size_t qmoSplashScreenManager::countLocked() const noexcept {
  size_t n = 0;
  for (const Node* node = m_Head; node != nullptr; node = node->next) ++n;
  return n;
}

size_t qmoSplashScreenManager::count() noexcept {
  std::lock_guard lock(m_Lock);
  return countLocked();
}

qmoISplashScreen* qmoSplashScreenManager::claimHeadLocked() noexcept {
  if (m_Head == nullptr) return nullptr;
  qmoISplashScreen* splash = m_Head->splash;
  // Marking the splash as showing while the lock is held makes destroy() wait for it, even if it
  // leaves the list before the draw begins.
  return splash->beginShow() ? splash : nullptr;
}

void qmoSplashScreenManager::draw(qmoISplashScreen* splash) noexcept {
  if (splash == nullptr) return;
  // Drawn without the lock, so other threads can use the list meanwhile.
  splash->show_impl();
  std::lock_guard lock(m_Lock);
  // Cleared and notified under the lock: the waiter in destroy() cannot miss the wake-up, nor
  // delete the splash before this thread has finished with it.
  splash->endShow();
  m_Drawn.notify_all();
}

void qmoSplashScreenManager::destroy(qmoISplashScreen* splash) noexcept {
  {
    // Off the list no thread can claim it any more; wait for a draw in progress.
    std::unique_lock lock(m_Lock);
    m_Drawn.wait(lock, [splash] { return splash->m_Showing.load(std::memory_order_acquire) == 0; });
  }
  delete splash;
}

void qmoSplashScreenManager::add(qmoISplashScreen* splash) noexcept {
  if (splash == nullptr) return;
  Node* node = new (std::nothrow) Node{splash, nullptr, nullptr};
  if (node == nullptr) {
    // add() owns the splash from the call on, so it is deleted even when no node can be allocated.
    delete splash;
    return;
  }
  qmoISplashScreen* toDraw = nullptr;
  {
    std::lock_guard lock(m_Lock);
    node->prev = m_Tail;
    if (m_Tail != nullptr) m_Tail->next = node;
    else m_Head = node;
    m_Tail = node;
    // Only a splash that becomes the head is drawn now. Adding A and then B draws A; B waits until
    // next() removes A.
    if (m_Head == node) toDraw = claimHeadLocked();
  }
  draw(toDraw);
}

void qmoSplashScreenManager::next() noexcept {
  qmoISplashScreen* old = nullptr;
  qmoISplashScreen* toDraw = nullptr;
  {
    std::lock_guard lock(m_Lock);
    // The last splash is never removed here, so it stays up until join() clears the list.
    if (m_Head == nullptr || m_Head->next == nullptr) return;
    Node* node = m_Head;
    m_Head = node->next;
    m_Head->prev = nullptr;
    old = node->splash;
    delete node;
    toDraw = claimHeadLocked();
  }
  // Must run after the lock is released, since destroy() takes it too. The old splash is gone
  // before the new one draws.
  destroy(old);
  draw(toDraw);
}

void qmoSplashScreenManager::redraw() noexcept {
  {
    std::lock_guard lock(m_Lock);
    if (m_Head == nullptr) return;
  }
  qmoSurfaceShow();
  qmoISplashScreen* toDraw = nullptr;
  {
    std::lock_guard lock(m_Lock);
    // The head is looked up again because the list may have changed while the surface was being
    // shown.
    toDraw = claimHeadLocked();
  }
  draw(toDraw);
}

// Sets only a flag; the loop in join() does the redraw on its own thread, and requests made before
// it looks merge into one.
void qmoSplashScreenManager::requestRedraw() noexcept { m_RedrawRequested.store(1, std::memory_order_release); }

void qmoSplashScreenManager::join() noexcept {
  for (;;) {
    if (m_RedrawRequested.exchange(0, std::memory_order_acq_rel) != 0) redraw();
    qmoISplashScreen* head = nullptr;
    {
      std::lock_guard lock(m_Lock);
      if (m_Head != nullptr) head = m_Head->splash;
    }
    // Only this thread takes splashes off the list: head stays valid.
    if (head != nullptr) {
      head->update();
      if (head->isCompleted()) next();
    }
    qmoDeviceYield(10);
    quillon::seam::qmoKeyboardUpdate();
    size_t n = 0;
    qmoISplashScreen* last = nullptr;
    {
      std::lock_guard lock(m_Lock);
      n = countLocked();
      if (n == 1) last = m_Head->splash;
    }
    // Stops when the list is empty or its single splash has completed. With two or more left the
    // loop goes on, as next() still has one to move to.
    if (n == 0 || (n == 1 && last->isCompleted())) break;
    if (qmoDeviceCheckQuitRequest() != 0) break;
  }
  // The exchange clears the observer, so one registration is told at most once, before the
  // remaining splashes are deleted.
  if (qmoSplashProgress* observer = m_Progress.exchange(nullptr, std::memory_order_acq_rel)) observer->OnSplashFinished();
  for (;;) {
    qmoISplashScreen* splash = nullptr;
    {
      std::lock_guard lock(m_Lock);
      Node* node = m_Head;
      if (node == nullptr) break;
      // Each splash is unlinked under the lock but destroyed outside it, because destroy() locks
      // again and may have to wait for a draw.
      m_Head = node->next;
      if (m_Head != nullptr) m_Head->prev = nullptr;
      else m_Tail = nullptr;
      splash = node->splash;
      delete node;
    }
    destroy(splash);
  }
}

bool qmoSplashScreenManager::isDebugSplashCreated() const noexcept { return m_DebugSplashCreated.load() != 0; }

void qmoSplashScreenManager::createdDebugSplash() noexcept { m_DebugSplashCreated.store(1); }

void qmoSplashScreenManager::setProgress(qmoSplashProgress* observer) noexcept { m_Progress.store(observer); }

qmoSplashScreenManager& GetSplashManager() noexcept {
  static qmoSplashScreenManager manager;  // thread-safe first use, destroyed at exit
  return manager;
}
