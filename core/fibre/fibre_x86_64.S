// The fibre switch and the start trampoline: x86_64 (System V).
//
// Register image on a suspended fibre's stack (64 bytes, from the saved stack pointer):
//
//   sp+56   return address: where the fibre continues
//   sp+48   rbp
//   sp+40   rbx
//   sp+32   r12
//   sp+24   r13
//   sp+16   r14
//   sp+8    r15
//   sp+0    MXCSR (4 bytes), x87 control word (2 bytes), 2 bytes unused
//
// A new fibre's image is seeded with zero registers, MXCSR 0x1F80, control word 0x037F
// and qmoFibreCallStartFunc as the return address.

#include "base/arch/x86_64.inc"

  .text

// void qmoFibreSwitch_platform(qmoFibre* target, qmoFibre** current)
// The saved stack pointer is the first word of a fibre record.
  .globl qmoFibreSwitch_platform
  .type qmoFibreSwitch_platform, @function
  .balign 16
qmoFibreSwitch_platform:
  .cfi_startproc
  LANDING
  PUSH_CALLEE_SAVED
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  stmxcsr 0(%rsp)
  fnstcw 4(%rsp)
  movq (%rsi), %rax
  movq %rsp, (%rax)
  movq %rdi, (%rsi)
  movq (%rdi), %rsp
  ldmxcsr 0(%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  POP_CALLEE_SAVED
  // A jump, not a return: the return predictor holds the suspended fibre's return
  // address, and would miss on every switch.
  popq %r11
  .cfi_adjust_cfa_offset -8
  .cfi_register %rip, %r11
  NOTRACK jmp *%r11
  .cfi_endproc
  .size qmoFibreSwitch_platform, .-qmoFibreSwitch_platform

// The first switch to a new fibre returns here, with the stack pointer 16-byte aligned
// just above the seeded image. Nothing lies beyond this frame.
  .globl qmoFibreCallStartFunc
  .type qmoFibreCallStartFunc, @function
  .balign 16
qmoFibreCallStartFunc:
  .cfi_startproc
  .cfi_undefined %rip
  LANDING
  xorl %ebp, %ebp
  call qmoFibreRunStart
  ud2
  .cfi_endproc
  .size qmoFibreCallStartFunc, .-qmoFibreCallStartFunc

  .section .note.GNU-stack, "", @progbits
