// expect: extkit::onUI: the function must be noexcept
#include "extensions/kit/kit.h"

int32_t level(int32_t percent) { return percent; }
void* slot() noexcept { return quillon::extkit::onUI<&level>(); }
