#include "core/seam/seams.h"

#include <cstdio>
#include <iterator>

#include "core/device/device.h"
#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace quillon {
namespace seam {

Seam<int32_t(char*, size_t, const char*, va_list)> NyVsnprintf{
    [](char* out, size_t size, const char* format, va_list args) noexcept -> int32_t {
      return std::vsnprintf(out, size, format, args);
    }};
Seam<int32_t()> qmoStackSwitchIsDisabled{[]() noexcept -> int32_t { return 0; }};
Seam<int32_t(const char*, int32_t)> qmoConfigGet{[](const char*, int32_t d) noexcept -> int32_t { return d; }};
Seam<uint8_t(const char*, int32_t)> qmoConfigGetBool{[](const char*, int32_t d) noexcept -> uint8_t { return uint8_t(d); }};
Seam<qmoErrorSlot*(uint32_t)> qmoExtLookup{[](uint32_t) noexcept -> qmoErrorSlot* { return nullptr; }};
Seam<void()> qmoThreadExitIfCancelled{[]() noexcept {}};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t)> qmoCallbacksRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*, int32_t) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<qmoResult(uint32_t, int32_t, int32_t, qmoCallback, void*)> qmoCallbacksUnRegister{
    [](uint32_t, int32_t, int32_t, qmoCallback, void*) noexcept -> qmoResult { return QMO_FAILURE; }};
Seam<void()> qmoTimerInit_platform{[]() noexcept {}};
Seam<uint64_t()> qmoTimerGetMs_internal{[]() noexcept -> uint64_t { return platform::clockNowMs(); }};
Seam<int32_t()> qmoDeviceGetUserOrientation{[]() noexcept -> int32_t { return 0; }};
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
    {"NyVsnprintf", "02"},
    {"qmoStackSwitchIsDisabled", "03"},
    {"qmoConfigGet", "05"},
    {"qmoConfigGetBool", "05"},
    {"qmoExtLookup", "09"},
    {"qmoThreadExitIfCancelled", "11"},
    {"qmoCallbacksRegister", "12"},
    {"qmoCallbacksUnRegister", "12"},
    {"qmoTimerInit_platform", "12"},
    {"qmoTimerGetMs_internal", "12"},
    {"qmoDeviceGetUserOrientation", "14"},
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
