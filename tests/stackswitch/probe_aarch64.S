// Test probes for the call boundary and fibres: arm64.
//
// uint64_t qmoTestCallWithPattern(void* fn, uint64_t arg, uint64_t* out)
//   Calls fn(arg) with x18-x29 and d8-d15 set to known patterns; writes what they hold
//   afterwards to out[0..11] (x18-x29) and out[12..19] (d8-d15), and the stack pointer
//   before and after to out[20], out[21].
// void qmoTestCallCapture(void* fn, uint64_t* out)
//   Calls fn() and writes x0, x1, x8 and d0-d3 to out[0..6].
// qmoTestDirtyResult0..5: distinct entries of one function that leaves known values in
//   every result register (x0, x1, x8, d0-d3).

  .text
  .globl qmoTestCallWithPattern
  .type qmoTestCallWithPattern, %function
qmoTestCallWithPattern:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  mov x29, sp
  stp x19, x20, [sp, #-16]!
  stp x21, x22, [sp, #-16]!
  stp x23, x24, [sp, #-16]!
  stp x25, x26, [sp, #-16]!
  stp x27, x28, [sp, #-16]!
  stp d8, d9, [sp, #-16]!
  stp d10, d11, [sp, #-16]!
  stp d12, d13, [sp, #-16]!
  stp d14, d15, [sp, #-16]!
  stp x18, x2, [sp, #-16]!
  .cfi_def_cfa_offset 176
  mov x10, sp
  str x10, [x2, #160]
  mov x9, x0
  mov x0, x1
  ldr x18, =0x1818181818181818
  ldr x19, =0x1919191919191919
  ldr x20, =0x2020202020202020
  ldr x21, =0x2121212121212121
  ldr x22, =0x2222222222222222
  ldr x23, =0x2323232323232323
  ldr x24, =0x2424242424242424
  ldr x25, =0x2525252525252525
  ldr x26, =0x2626262626262626
  ldr x27, =0x2727272727272727
  ldr x28, =0x2828282828282828
  ldr x29, =0x2929292929292929
  ldr x10, =0x0808080808080808
  fmov d8, x10
  ldr x10, =0x0909090909090909
  fmov d9, x10
  ldr x10, =0x1010101010101010
  fmov d10, x10
  ldr x10, =0x1111111111111111
  fmov d11, x10
  ldr x10, =0x1212121212121212
  fmov d12, x10
  ldr x10, =0x1313131313131313
  fmov d13, x10
  ldr x10, =0x1414141414141414
  fmov d14, x10
  ldr x10, =0x1515151515151515
  fmov d15, x10
  blr x9
  ldr x9, [sp, #8]
  stp x18, x19, [x9, #0]
  stp x20, x21, [x9, #16]
  stp x22, x23, [x9, #32]
  stp x24, x25, [x9, #48]
  stp x26, x27, [x9, #64]
  stp x28, x29, [x9, #80]
  stp d8, d9, [x9, #96]
  stp d10, d11, [x9, #112]
  stp d12, d13, [x9, #128]
  stp d14, d15, [x9, #144]
  mov x10, sp
  str x10, [x9, #168]
  ldp x18, x2, [sp], #16
  ldp d14, d15, [sp], #16
  ldp d12, d13, [sp], #16
  ldp d10, d11, [sp], #16
  ldp d8, d9, [sp], #16
  ldp x27, x28, [sp], #16
  ldp x25, x26, [sp], #16
  ldp x23, x24, [sp], #16
  ldp x21, x22, [sp], #16
  ldp x19, x20, [sp], #16
  ldp x29, x30, [sp], #16
  .cfi_def_cfa_offset 0
  ret
  .ltorg
  .cfi_endproc
  .size qmoTestCallWithPattern, .-qmoTestCallWithPattern

  .globl qmoTestCallCapture
  .type qmoTestCallCapture, %function
qmoTestCallCapture:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  stp x19, x20, [sp, #-16]!
  mov x19, x1
  blr x0
  stp x0, x1, [x19, #0]
  str x8, [x19, #16]
  str d0, [x19, #24]
  str d1, [x19, #32]
  str d2, [x19, #40]
  str d3, [x19, #48]
  ldp x19, x20, [sp], #16
  ldp x29, x30, [sp], #16
  .cfi_def_cfa_offset 0
  ret
  .cfi_endproc
  .size qmoTestCallCapture, .-qmoTestCallCapture

  .globl qmoTestDirtyResult0, qmoTestDirtyResult1, qmoTestDirtyResult2
  .globl qmoTestDirtyResult3, qmoTestDirtyResult4, qmoTestDirtyResult5
  .type qmoTestDirtyResult0, %function
qmoTestDirtyResult0:
  nop
qmoTestDirtyResult1:
  nop
qmoTestDirtyResult2:
  nop
qmoTestDirtyResult3:
  nop
qmoTestDirtyResult4:
  nop
qmoTestDirtyResult5:
  ldr x0, =0x400921FB54442D18
  fmov d0, x0
  ldr x0, =0x4005BF0A8B145769
  fmov d1, x0
  ldr x0, =0x3FF0000000000000
  fmov d2, x0
  ldr x0, =0x4000000000000000
  fmov d3, x0
  ldr x1, =0x99AABBCCDDEEFF00
  ldr x8, =0x7777777777777777
  ldr x0, =0x1122334455667788
  ret
  .ltorg
  .size qmoTestDirtyResult0, .-qmoTestDirtyResult0

  .section .note.GNU-stack, "", %progbits
