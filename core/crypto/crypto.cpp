// The crypto module's start and stop, its SHA-1 contexts, errors and random numbers.
#include <cstring>

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/crypto/crypto_internal.h"
#include "core/crypto/crypto_platform.h"

// Holds the SHA-1 slots, the allocation counter and the bint library's state in one object, which
// start and stop hand over whole with its size.
qmoCryptoGlobals g_qmoCryptoGlobals;

namespace {

qmoCryptoGlobals& globals() noexcept { return g_qmoCryptoGlobals; }

void setError(int32_t code, int32_t priority) noexcept { qmoErrorSet_internal(QMO_DEVICE_CRYPTO, code, priority); }

bool started() noexcept {
  // Gate for the exported calls that need a running module; a refusal is also recorded as an
  // error.
  if (qmoDeviceIsInitialised(QMO_MODULE_CRYPTO)) return true;
  setError(QMO_ERR_NOT_INITIALISED, 1);
  return false;
}

// The slot a context pointer names while that slot is in use.
qmoCryptoSlot* slotInUse(const qmoSHA1* context) noexcept {
  // Compares addresses without reading through the pointer, so one that names no slot, or a slot
  // already released, gives null.
  for (qmoCryptoSlot& s : globals().slots)
    if (&s.context == context) return s.inUse == 1 ? &s : nullptr;
  return nullptr;
}

qmoSHA1* takeContext() noexcept {
  qmoCryptoGlobals& g = globals();
  for (int32_t i = 0; i < QMO_CRYPTO_SHA1_CONTEXTS; ++i) {
    // The search starts at a position that moves on with each successful allocation and wraps
    // around, so slots are used in turn and a released one is not simply taken again next.
    qmoCryptoSlot& s = g.slots[(g.allocations + uint64_t(i)) % QMO_CRYPTO_SHA1_CONTEXTS];
    if (s.inUse) continue;
    s.inUse = 1;
    ++g.allocations;
    SHA1Init(&s.context);
    return &s.context;
  }
  return nullptr;
}

void releaseContext(qmoCryptoSlot* s, uint8_t* digest) noexcept {
  SHA1Final(&s->context, digest);
  s->inUse = 0;
}

}  // namespace

bint_library& bint_state() noexcept { return g_qmoCryptoGlobals.bint; }

extern "C" {

qmoResult qmoCryptoInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_CRYPTO, &g_qmoCryptoGlobals, sizeof g_qmoCryptoGlobals);
  return QMO_SUCCESS;
}

void qmoCryptoTerminate() noexcept {
  // Contexts still open are finished without a digest before the globals are given up.
  for (qmoCryptoSlot& s : globals().slots)
    if (s.inUse) releaseContext(&s, nullptr);
  qmoFreeGlobals(QMO_GLOBALS_CRYPTO, &g_qmoCryptoGlobals, sizeof g_qmoCryptoGlobals);
}

int32_t qmoCryptoGetError() noexcept { return qmoErrorGet(QMO_DEVICE_CRYPTO); }

const char* qmoCryptoGetErrorString() noexcept { return ""; }

uint32_t qmoCryptoRand() noexcept {
  if (!started()) return 0;
  return qmoCryptoRand_platform();
}

qmoResult qmoCryptoSha1(const uint8_t* data, uint32_t length, uint8_t* digest) noexcept {
  if (!started()) return QMO_FAILURE;
  // Checked before a slot is taken, so this failure has nothing to release.
  if (digest == nullptr) {
    setError(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  // The one-shot hash borrows a slot from the same pool as the streaming calls and fails when all
  // are held.
  qmoSHA1* context = takeContext();
  if (context == nullptr) {
    setError(QMO_ERR_SYSTEM, 1);
    return QMO_FAILURE;
  }
  // Empty input skips the update and still produces a digest, that of the empty message.
  if (data != nullptr && length != 0) SHA1Update(context, data, length);
  releaseContext(slotInUse(context), digest);
  return QMO_SUCCESS;
}

qmoSHA1* qmoCryptoSha1Init() noexcept {
  if (!started()) return nullptr;
  qmoSHA1* context = takeContext();
  if (context == nullptr) setError(QMO_ERR_NO_SLOT, 2);
  return context;
}

qmoResult qmoCryptoSha1Update(qmoSHA1* context, const uint8_t* data, uint32_t length) noexcept {
  if (!started()) return QMO_FAILURE;
  // An empty update succeeds before the context is looked at.
  if (data == nullptr || length == 0) return QMO_SUCCESS;
  if (slotInUse(context) == nullptr) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  SHA1Update(context, data, length);
  return QMO_SUCCESS;
}

qmoResult qmoCryptoSha1Final(qmoSHA1* context, uint8_t* digest) noexcept {
  if (!started()) return QMO_FAILURE;
  qmoCryptoSlot* s = slotInUse(context);
  if (s == nullptr) {
    setError(QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // Finishing frees the slot, so the caller's pointer is refused afterwards until that slot is
  // handed out again.
  releaseContext(s, digest);
  return QMO_SUCCESS;
}

}  // extern "C"
