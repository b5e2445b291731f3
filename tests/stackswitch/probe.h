// Machine-level probes shared by the call-boundary and fibre tests (probe_<arch>.S).
#pragma once

#include <cstdint>

extern "C" {
uint64_t qmoTestCallWithPattern(void* fn, uint64_t arg, uint64_t* out);
void qmoTestCallCapture(void* fn, uint64_t* out);
void qmoTestDirtyResult0();
void qmoTestDirtyResult1();
void qmoTestDirtyResult2();
void qmoTestDirtyResult3();
void qmoTestDirtyResult4();
void qmoTestDirtyResult5();
}

namespace quillon::test {

// What qmoTestCallWithPattern loads into the callee-saved registers (and x18 on arm64).
#if defined(__x86_64__)
inline constexpr uint64_t kPattern[] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                        0x4444444444444444, 0x5555555555555555, 0x6666666666666666};
inline constexpr const char* kPatternNames[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
#else
inline constexpr uint64_t kPattern[] = {
    0x1818181818181818, 0x1919191919191919, 0x2020202020202020, 0x2121212121212121, 0x2222222222222222,
    0x2323232323232323, 0x2424242424242424, 0x2525252525252525, 0x2626262626262626, 0x2727272727272727,
    0x2828282828282828, 0x2929292929292929, 0x0808080808080808, 0x0909090909090909, 0x1010101010101010,
    0x1111111111111111, 0x1212121212121212, 0x1313131313131313, 0x1414141414141414, 0x1515151515151515};
inline constexpr const char* kPatternNames[] = {"x18", "x19", "x20", "x21", "x22", "x23", "x24",
                                                "x25", "x26", "x27", "x28", "x29", "d8",  "d9",
                                                "d10", "d11", "d12", "d13", "d14", "d15"};
#endif
inline constexpr int kPatternCount = sizeof kPattern / sizeof kPattern[0];

// The probe's output: the registers after the call, then the stack pointer before and after.
struct PatternResult {
  uint64_t words[kPatternCount + 2] = {};
  uint64_t spBefore() const { return words[kPatternCount]; }
  uint64_t spAfter() const { return words[kPatternCount + 1]; }
};

}  // namespace quillon::test
