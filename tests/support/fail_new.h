// A fault-injecting operator new for the tests of code that catches its own running out
// of memory: the next `count` allocations of operator new made on the arming thread
// throw std::bad_alloc; every other allocation, and every one on another thread, is
// served by malloc. It replaces the global operator new of the whole test program:
// include it in exactly one source file of a test program.
#pragma once

#include <cstdlib>
#include <new>

// The race checker's runtime brings its own operator new, linked with the rest of it: a
// test program built with it keeps that one, and the tests that fail allocations skip.
#if defined(__SANITIZE_THREAD__)
#define QUILLON_TEST_FAIL_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_TEST_FAIL_NEW 0
#endif
#endif
#ifndef QUILLON_TEST_FAIL_NEW
#define QUILLON_TEST_FAIL_NEW 1
#endif

namespace quillon::test {
inline constexpr bool kCanFailNew = QUILLON_TEST_FAIL_NEW != 0;
inline thread_local int tFailNextNew = 0;

// Makes the next `count` allocations of operator new on this thread fail; 0 disarms.
inline void failNextNewOnThisThread(int count) noexcept { tFailNextNew = count; }
}  // namespace quillon::test

#if QUILLON_TEST_FAIL_NEW
void* operator new(std::size_t size) {
  if (quillon::test::tFailNextNew > 0) {
    --quillon::test::tFailNextNew;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The no-throw forms are replaced with the others, so that whatever a library allocates
// through either is freed by the operator delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (quillon::test::tFailNextNew > 0) {
    --quillon::test::tFailNextNew;
    return nullptr;
  }
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
