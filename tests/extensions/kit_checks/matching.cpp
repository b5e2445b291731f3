// expect:
#include "extensions/kit/kit.h"

// Must compile: the hash fits the name and level takes a pointer.
constinit const quillon::extkit::Name kName("zelTorch", 0x762BC3F0u);
int32_t level(const int32_t* percent) noexcept { return *percent; }
void* slot() noexcept { return quillon::extkit::onUI<&level>(); }
