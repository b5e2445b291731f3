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

#if defined(__CET__)
#define LANDING endbr64
#else
#define LANDING
#endif

  .text

// void qmoFibreSwitch_platform(qmoFibre* target)
  .globl qmoFibreSwitch_platform
  .type qmoFibreSwitch_platform, @function
  .balign 16
qmoFibreSwitch_platform:
  .cfi_startproc
  LANDING
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbp, 0
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbx, 0
  pushq %r12
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r12, 0
  pushq %r13
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r13, 0
  pushq %r14
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r14, 0
  pushq %r15
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r15, 0
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  stmxcsr 0(%rsp)
  fnstcw 4(%rsp)
  movq %rdi, %rbx
  movq %rsp, %rdi
  call qmoFibreSaveCurrentStackPtr
  movq %rbx, %rdi
  call qmoFibreGetStackPtr
  movq %rax, %r12
  movq %rbx, %rdi
  call qmoFibreSetCurrent
  movq %r12, %rsp
  ldmxcsr 0(%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  popq %r15
  .cfi_adjust_cfa_offset -8
  popq %r14
  .cfi_adjust_cfa_offset -8
  popq %r13
  .cfi_adjust_cfa_offset -8
  popq %r12
  .cfi_adjust_cfa_offset -8
  popq %rbx
  .cfi_adjust_cfa_offset -8
  popq %rbp
  .cfi_adjust_cfa_offset -8
  ret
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
