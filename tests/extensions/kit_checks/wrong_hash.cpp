// expect: extension_hash_does_not_match_its_name
#include "extensions/kit/kit.h"

// One more than the hash that matches; constinit forces the check while compiling.
constinit const quillon::extkit::Name kName("zelTorch", 0x762BC3F1u);
