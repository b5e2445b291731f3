// The platform half of the test hooks: the delegate's test functors, posted to the UI
// thread without waiting (false when nothing could be posted).
#pragma once

bool qmoTestPostWaitFunctor_platform() noexcept;
bool qmoTestPostSuspendResume_platform() noexcept;
