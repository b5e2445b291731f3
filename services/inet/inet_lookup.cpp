// Host-name lookup: synchronous on the caller's thread, or on one lookup thread whose
// result arrives as socket callback 0. The thread resolves into its own memory and
// writes the caller's record, and raises the event, only while its lookup is still
// the current one; a cancel makes it stale under the same lock, so a cancelled
// lookup never touches the record.
#include <cstring>
#include <mutex>
#include <new>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "services/inet/inet.h"
#include "services/inet/inet_platform.h"

namespace {

constexpr int32_t kSocketCallbacks = 5;
constexpr size_t kNameBytes = 256;

// One lookup handed to the thread; the thread owns it.
struct Job {
  uint64_t generation;
  char name[kNameBytes];
  int32_t family;
  int32_t max;
};

struct LookupState {
  std::mutex lock;
  uint64_t current = 0;   // each lookup and each cancel moves it on
  uint64_t finished = 0;  // the generation whose thread has finished; 0 none
  qmoInetAddress* result = nullptr;
  bool threadLive = false;  // a thread not yet joined or detached
  uint64_t thread = 0;
};

LookupState& state() noexcept {
  static LookupState s;
  return s;
}

bool socketStarted() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_SOCKET); }

int32_t kindOfFamily(int32_t family) noexcept {
  return family == QMO_INET_FAMILY_IPV6 ? QMO_INET_IPV6 : family == QMO_INET_FAMILY_IPV4 ? QMO_INET_IPV4 : QMO_INET_ANY;
}

int32_t maxOf(int32_t max) noexcept { return max < 1 ? QMO_INET_LOOKUP_MAX : max; }

// A lookup's answers in memory of its own: the first in `first`, each further one in a
// record of its own chained behind it.
struct Answers {
  int32_t max;
  int32_t count = 0;
  qmoInetAddress first{};
  qmoInetAddress* last = nullptr;
};

bool takeAnswer(void* sink, const qmoInetResolved& answer) noexcept {
  auto& a = *static_cast<Answers*>(sink);
  if (a.count >= a.max) return false;
  qmoInetAddress* record = &a.first;
  if (a.count > 0) {
    record = static_cast<qmoInetAddress*>(qmoMallocOS(sizeof(qmoInetAddress), 0));
    if (record == nullptr) return false;  // a shorter result, not an error
    std::memset(record, 0, sizeof *record);
    a.last->next = record;
  }
  record->kind = answer.kind;
  if (answer.kind == QMO_INET_IPV6)
    std::memcpy(record->ipv6, answer.bytes, sizeof record->ipv6);
  else
    std::memcpy(&record->ipv4, answer.bytes, sizeof record->ipv4);
  a.last = record;
  ++a.count;
  return true;
}

// Resolves a name into `out`; true when the lookup succeeded. An empty name resolves to
// the family's zero address. A failed lookup leaves `out.first` all zero.
bool resolve(const char* name, int32_t family, Answers& out) noexcept {
  if (name == nullptr || name[0] == '\0') {
    out.first.kind = kindOfFamily(family);
    return true;
  }
  const int32_t n = quillon::inet::resolver(name, family, out.max, takeAnswer, &out);
  if (n >= 0 && out.count > 0) return true;
  qmoInetAddrFree(&out.first);
  std::memset(&out.first, 0, sizeof out.first);
  return false;
}

void lookupThread(void* argument) noexcept {
  Job* job = static_cast<Job*>(argument);
  LookupState& s = state();
  bool current = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    current = job->generation == s.current;
  }
  if (current) {
    Answers answers{job->max};
    const bool ok = resolve(job->name, job->family, answers);
    std::lock_guard<std::mutex> hold(s.lock);
    if (job->generation == s.current) {
      *s.result = answers.first;
      qmoCallbacksEnqueue(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, ok ? s.result : nullptr, 0, nullptr, 1, nullptr,
                          nullptr);
      s.finished = job->generation;
    } else {
      qmoInetAddrFree(&answers.first);  // stale: the answers go with the thread
    }
  }
  delete job;
}

// Under the lock: the thread of an earlier lookup is let go; a finished one is
// handed back for joining, one still running is detached.
uint64_t releaseThread(LookupState& s, bool& join) noexcept {
  join = false;
  if (!s.threadLive) return 0;
  s.threadLive = false;
  if (s.finished != 0 && s.finished == s.current) {
    join = true;
    return s.thread;
  }
  qmoInetThreadDetach_platform(s.thread);
  return 0;
}

}  // namespace

extern "C" {

qmoResult qmoInetLookup(const char* host, qmoInetAddress* result, qmoCallback fn, void* userData, int32_t family,
                        int32_t maxAddresses) noexcept {
  // A name must fit the lookup's name buffer whole, whichever way it is resolved: a
  // shortened name would be another host's.
  if ((family != QMO_INET_FAMILY_ANY && family != QMO_INET_FAMILY_IPV4 && family != QMO_INET_FAMILY_IPV6) ||
      result == nullptr || (host != nullptr && strnlen(host, kNameBytes) == kNameBytes)) {
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (!socketStarted()) {
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_NOT_INITIALISED, 1);
    return QMO_FAILURE;
  }
  if (qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr)) {
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_INET_ERR_LOOKUP_BUSY, 1);
    return QMO_FAILURE;
  }
  const int32_t max = maxOf(maxAddresses);

  if (fn == nullptr) {
    Answers answers{max};
    const bool ok = resolve(host, family, answers);
    *result = answers.first;
    if (ok) return QMO_SUCCESS;
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_INET_ERR_LOOKUP_FAILED, 1);
    return QMO_FAILURE;
  }

  Job* job = new (std::nothrow) Job{};
  if (job == nullptr) {
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_SYSTEM, 1);
    return QMO_FAILURE;
  }
  if (qmoSocketRegister(QMO_INET_CALLBACK_LOOKUP, fn, userData) != QMO_SUCCESS) {
    delete job;
    return QMO_FAILURE;
  }
  if (host != nullptr) std::memcpy(job->name, host, std::strlen(host) + 1);
  job->family = family;
  job->max = max;

  LookupState& s = state();
  bool join = false;
  uint64_t earlier = 0;
  bool started = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    earlier = releaseThread(s, join);
    s.result = result;
    s.finished = 0;
    job->generation = ++s.current;
    uint64_t thread = 0;
    started = quillon::inet::threadStart(lookupThread, job, &thread);
    if (started) {
      s.thread = thread;
      s.threadLive = true;
    } else {
      ++s.current;  // nothing may answer for this lookup
    }
  }
  if (join) qmoInetThreadJoin_platform(earlier);
  if (started) return QMO_SUCCESS;
  delete job;
  qmoCallbacksUnRegister(QMO_DEVICE_SOCKET, kSocketCallbacks, QMO_INET_CALLBACK_LOOKUP, fn, nullptr);
  qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_SYSTEM, 1);
  return QMO_FAILURE;
}

void qmoInetLookupCancel() noexcept {
  if (!socketStarted()) {
    qmoErrorSet_internal(QMO_DEVICE_SOCKET, QMO_ERR_NOT_INITIALISED, 1);
    return;
  }
  LookupState& s = state();
  bool join = false;
  uint64_t thread = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.current;
    s.result = nullptr;
    thread = releaseThread(s, join);
  }
  if (join) qmoInetThreadJoin_platform(thread);
  if (qmoCallbacksIsRegistered(QMO_DEVICE_SOCKET, QMO_INET_CALLBACK_LOOKUP, nullptr, qmoThreadGetCurrent_internal()))
    qmoCallbacksUnRegister(QMO_DEVICE_SOCKET, kSocketCallbacks, QMO_INET_CALLBACK_LOOKUP, nullptr, nullptr);
}

}  // extern "C"

void qmoInetLookupReap() noexcept {
  LookupState& s = state();
  uint64_t thread = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.threadLive || s.finished == 0 || s.finished != s.current) return;
    thread = s.thread;
    s.threadLive = false;
    s.finished = 0;
  }
  qmoInetThreadJoin_platform(thread);
}

// A thread still resolving is let go, not waited for: a name lookup may take as long
// as the resolver's time-outs. Made stale here, it ends without touching anything of
// the module but its own job and the lookup state, which lives as long as the process.
void qmoInetLookupShutdown() noexcept {
  LookupState& s = state();
  bool join = false;
  uint64_t thread = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    thread = releaseThread(s, join);
    ++s.current;
    s.result = nullptr;
    s.finished = 0;
  }
  if (join) qmoInetThreadJoin_platform(thread);
}
