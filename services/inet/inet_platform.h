// The system side of addresses and lookup: the resolver in front of getaddrinfo and the
// lookup thread. Both are seams so that tests can make lookups slow, failing or
// blocked, and thread starts fail.
#pragma once

#include <cstdint>

#include "core/seam/seams.h"

// One answer of the resolver: kind 1 (4 address bytes) or 2 (16 address bytes).
struct qmoInetResolved {
  int32_t kind;
  uint8_t bytes[16];
};
static_assert(sizeof(qmoInetResolved) == 20);

// The answers a lookup takes when it is given no maximum.
inline constexpr int32_t QMO_INET_LOOKUP_MAX = 30;

// Takes one answer of the resolver; false when it can take no more.
using qmoInetAnswerSink = bool (*)(void* sink, const qmoInetResolved& answer) noexcept;

namespace quillon::inet {

// Resolves a non-empty name for a family of the hosted program (0 any, 2, 30): hands its
// IPv4 and IPv6 answers to `take`, in the system's order, until `max` have been taken or
// `take` refuses one. The number taken, or -1 when the name cannot be resolved.
using ResolveFn = int32_t(const char* name, int32_t family, int32_t max, qmoInetAnswerSink take, void* sink);
extern Seam<ResolveFn> resolver;

// Starts a joinable thread running body(argument); false when it cannot be started.
using ThreadStartFn = bool(void (*body)(void*), void* argument, uint64_t* thread);
extern Seam<ThreadStartFn> threadStart;

}  // namespace quillon::inet

int32_t qmoInetResolve_platform(const char* name, int32_t family, int32_t max, qmoInetAnswerSink take,
                                void* sink) noexcept;
bool qmoInetThreadStart_platform(void (*body)(void*), void* argument, uint64_t* thread) noexcept;
void qmoInetThreadJoin_platform(uint64_t thread) noexcept;
void qmoInetThreadDetach_platform(uint64_t thread) noexcept;
