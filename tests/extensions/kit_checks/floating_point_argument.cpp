// expect: extkit::onUI: values cross to the UI thread as integer words
#include "extensions/kit/kit.h"

void setLevel(float level) noexcept { static_cast<void>(level); }
void* slot() noexcept { return quillon::extkit::onUI<&setLevel>(); }
