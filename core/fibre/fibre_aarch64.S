// The fibre switch and the start trampoline: arm64 (AAPCS64).
//
// Register image on a suspended fibre's stack (176 bytes, from the saved stack pointer):
//
//   sp+160  x0/x30     x30: where the fibre continues
//   sp+144  x19/x20
//   sp+128  x21/x22
//   sp+112  x23/x24
//   sp+96   x25/x26
//   sp+80   x27/x28
//   sp+64   x29/x30
//   sp+48   d8/d9
//   sp+32   d10/d11
//   sp+16   d12/d13
//   sp+0    d14/d15
//
// x18 is not part of the image: the call boundary keeps the hosted side's x18 apart.
// A new fibre's image is all zero but for qmoFibreCallStartFunc in the last x30.

#include "base/arch/aarch64.inc"

  .text

// void qmoFibreSwitch_platform(qmoFibre* target, qmoFibre** current)
// The saved stack pointer is the first word of a fibre record.
  .globl qmoFibreSwitch_platform
  .type qmoFibreSwitch_platform, %function
  .balign 16
qmoFibreSwitch_platform:
  .cfi_startproc
  LANDING
  stp x0, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x30, -8
  PUSH_CALLEE_SAVED
  .cfi_def_cfa_offset 176
  .cfi_offset x19, -32
  .cfi_offset x20, -24
  .cfi_offset x21, -48
  .cfi_offset x22, -40
  .cfi_offset x23, -64
  .cfi_offset x24, -56
  .cfi_offset x25, -80
  .cfi_offset x26, -72
  .cfi_offset x27, -96
  .cfi_offset x28, -88
  .cfi_offset x29, -112
  .cfi_offset d8, -128
  .cfi_offset d9, -120
  .cfi_offset d10, -144
  .cfi_offset d11, -136
  .cfi_offset d12, -160
  .cfi_offset d13, -152
  .cfi_offset d14, -176
  .cfi_offset d15, -168
  ldr x9, [x1]
  mov x10, sp
  str x10, [x9]
  str x0, [x1]
  ldr x10, [x0]
  mov sp, x10
  POP_CALLEE_SAVED
  ldp x0, x30, [sp], #16
  .cfi_def_cfa_offset 0
  ret
  .cfi_endproc
  .size qmoFibreSwitch_platform, .-qmoFibreSwitch_platform

// The first switch to a new fibre returns here, with the stack pointer just above the
// seeded image. Nothing lies beyond this frame.
  .globl qmoFibreCallStartFunc
  .type qmoFibreCallStartFunc, %function
  .balign 16
qmoFibreCallStartFunc:
  .cfi_startproc
  .cfi_undefined x30
  LANDING
  mov x29, xzr
  mov x30, xzr
  bl qmoFibreRunStart
  brk #0
  .cfi_endproc
  .size qmoFibreCallStartFunc, .-qmoFibreCallStartFunc

  .section .note.GNU-stack, "", %progbits
