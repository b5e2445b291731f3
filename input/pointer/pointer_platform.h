// The platform half of the pointer: whether the device has a touch screen, its start
// and stop, its rows of the property tables, and the touches the main view hands over.
#pragma once

#include <cstdint>
#include <vector>

#include "base/types/types.h"

// The stand-in's view and touch, named only: the header keeps the stand-in out.
namespace quillon::platform {
class UIView;
struct UITouch;
}  // namespace quillon::platform

extern "C" {

bool qmoPointerIsAvailable_platform() noexcept;
qmoResult qmoPointerInit_platform() noexcept;
void qmoPointerTerminate_platform() noexcept;
// The platform rows of the property tables: true when the platform answers the
// property (its result stored, its error recorded), false to leave it to the core.
bool qmoPointerGetInt_platform(int32_t property, int32_t* result) noexcept;
bool qmoPointerSetInt_platform(int32_t property, int32_t value, qmoResult* result) noexcept;

}  // extern "C"

// The main view's touch handlers hand each set of touches over here (UI thread):
// points in the view's coordinates times the display scale, the force as pressure.
enum class qmoPointerTouchPhase : int32_t { began, moved, ended };
void qmoPointerDeliverTouches_platform(const quillon::platform::UIView& view,
                                       const std::vector<quillon::platform::UITouch>& touches,
                                       qmoPointerTouchPhase phase) noexcept;
