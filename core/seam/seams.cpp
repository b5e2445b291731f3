#include "core/seam/seams.h"

#include <cstdio>
#include <iterator>

#include "core/device/device.h"
#include "core/memory/memory.h"
#include "core/ny/ny.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace quillon {
namespace {

// The hosted function's own type is not known here; it is called as one taking four words.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t invokeDirect(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t) noexcept {
  return reinterpret_cast<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t)>(function)(a1, a2, a3, a4);
}

}  // namespace

namespace seam {

Seam<qmoErrorSlot*(uint32_t)> qmoExtLookup{[](uint32_t) noexcept -> qmoErrorSlot* { return nullptr; }};
Seam<void()> qmoThreadExitIfCancelled{[]() noexcept {}};
Seam<bool()> qmoThreadsAvailable{[]() noexcept -> bool { return false; }};
Seam<qmoPlatformThread()> qmoThreadGetMainAppThread{[]() noexcept -> qmoPlatformThread { return 0; }};
Seam<void(uint64_t, int32_t)> qmoAppThreadFinished{[](uint64_t, int32_t) noexcept {}};
Seam<void(int32_t, int32_t)> qmoAppThreadCleanup{[](int32_t, int32_t) noexcept {}};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t)> qmoCallbacksRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*)> qmoCallbacksUnRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<void()> qmoTimerInit_platform{[]() noexcept {}};
Seam<uint64_t()> qmoTimerGetMs_internal{[]() noexcept -> uint64_t { return platform::clockNowMs(); }};
Seam<uint64_t(void*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t)> qmoCallbacksInvoke{&invokeDirect};
Seam<uint64_t(const void*, uint64_t, uint64_t, qmoFile*)> qmoFileWrite{
    [](const void*, uint64_t, uint64_t, qmoFile*) noexcept -> uint64_t { return 0; }};
Seam<uint64_t(void*, uint64_t, uint64_t, qmoFile*)> qmoFileRead{
    [](void*, uint64_t, uint64_t, qmoFile*) noexcept -> uint64_t { return 0; }};
Seam<int32_t(qmoFile*)> qmoFileTell{[](qmoFile*) noexcept -> int32_t { return -1; }};
Seam<qmoResult(qmoFile*, int64_t, int32_t)> qmoFileSeek{
    [](qmoFile*, int64_t, int32_t) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<bool()> qmoGL_available{[]() noexcept -> bool { return false; }};
Seam<int32_t()> qmoDeviceGetUserOrientation{[]() noexcept -> int32_t { return 0; }};
Seam<int32_t(int32_t*, int32_t*)> qmoConfigGetScreenSize_platform{[](int32_t* w, int32_t* h) noexcept -> int32_t {
  if (w != nullptr) *w = 0;
  if (h != nullptr) *h = 0;
  return 0;
}};
Seam<int32_t(int32_t, const char*)> qmoDebugErrorShow{[](int32_t, const char* text) noexcept -> int32_t {
  platform::logWrite(text);
  return 0;  // errors are ignored until the error display exists
}};
Seam<qmoResult()> qmoDeviceInit_platform{[]() noexcept -> qmoResult { return QMO_SUCCESS; }};
Seam<void()> qmoDeviceTerminate_platform{[]() noexcept {}};
Seam<int32_t(int32_t)> qmoDeviceGetInt_platform{
    [](int32_t property) noexcept -> int32_t { return property == 8 ? qmoDeviceHostArchitecture() : 0; }};
Seam<const char*(int32_t)> qmoDeviceGetString_platform{[](int32_t) noexcept -> const char* { return ""; }};
Seam<void()> qmoDeviceReadConfig_platform{[]() noexcept {}};
Seam<void()> qmoDeviceNetworkCheckStart_platform{[]() noexcept {}};
Seam<void()> qmoDeviceNetworkCheckStop_platform{[]() noexcept {}};
Seam<void()> qmoDeviceBacklightOn_platform{[]() noexcept {}};

}  // namespace seam

namespace {

constexpr SeamEntry kUnconnected[] = {
    {"qmoExtLookup", "09"},
    {"qmoThreadExitIfCancelled", "11"},
    {"qmoThreadsAvailable", "11"},
    {"qmoThreadGetMainAppThread", "11"},
    {"qmoAppThreadFinished", "11"},
    {"qmoAppThreadCleanup", "11"},
    {"qmoCallbacksRegister", "12"},
    {"qmoCallbacksUnRegister", "12"},
    {"qmoTimerInit_platform", "12"},
    {"qmoTimerGetMs_internal", "12"},
    {"qmoCallbacksInvoke", "12"},
    {"qmoFileWrite", "13"},
    {"qmoFileRead", "13"},
    {"qmoFileTell", "13"},
    {"qmoFileSeek", "13"},
    {"qmoGL_available", "GL"},
    {"qmoDeviceGetUserOrientation", "14"},
    {"qmoConfigGetScreenSize_platform", "14"},
    {"qmoDebugErrorShow", "16"},
    {"qmoDeviceInit_platform", "17"},
    {"qmoDeviceTerminate_platform", "17"},
    {"qmoDeviceGetInt_platform", "17"},
    {"qmoDeviceGetString_platform", "17"},
    {"qmoDeviceReadConfig_platform", "17"},
    {"qmoDeviceNetworkCheckStart_platform", "17"},
    {"qmoDeviceNetworkCheckStop_platform", "17"},
    {"qmoDeviceBacklightOn_platform", "17"},
};

}  // namespace

std::span<const SeamEntry> unconnectedSeams() noexcept { return kUnconnected; }

}  // namespace quillon
