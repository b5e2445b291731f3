// Call veneers, entry and core thunks, and calls into the hosted program: x86_64 (System V).
//
// A veneer loads its slot's target into r11 and jumps to the slot's thunk; arguments,
// the return address and the stack stay as the hosted caller left them.
//
// Frame of a core thunk on the game stack (G = game frame, recorded as the game stack):
//
//   G+80 ..  G+143   the hosted caller's first eight stacked argument words
//   G+72             return address into the hosted caller
//   G+64             return address into the entry thunk
//   G+56             rbp   |
//   G+48             rbx   |
//   G+40             r12   |  the hosted side's callee-saved registers
//   G+32             r13   |
//   G+24             r14   |
//   G+16             r15   |
//   G+8              rbp   |  the hosted frame cell {platform word (unused), frame pointer};
//   G+0              0     |  a callback into the hosted program pops it and pushes it back
//   G-64  .. G-1     xmm4-xmm7  |
//   G-128 .. G-65    xmm0-xmm3  |  the arguments, read back just before the target is called
//   G-192 .. G-129   rdi rsi rdx rcx r8 r9 rax (al: vector count of variadic calls), pad
//
// On the loader stack L (the cell {0, rbp} of the runtime side is popped first):
//
//   L+16-64 ..       copies of the eight stacked words, then the target's frames
//   after the target returns: rax, rdx, xmm0, xmm1 kept across the bookkeeping calls
//
// rbx holds G, r12 the target, r13 the previous game stack while the target runs.

#include "base/arch/x86_64.inc"

  .text

// ---------------------------------------------------------------------------------
// Veneers: 2048 stubs of 32 bytes each, in number order.
  .altmacro
  .macro QMO_VENEER n
  .globl qmoIPhoneVeneer\n
  .type qmoIPhoneVeneer\n, @function
qmoIPhoneVeneer\n:
  LANDING
  movq g_iPhoneGlue2+16*\n(%rip), %r11
  jmpq *g_iPhoneGlue2+16*\n+8(%rip)
  .balign 32, 0xcc
  .size qmoIPhoneVeneer\n, 32
  .endm

  .balign 32
  .set qmo_vn, 0
  .rept 2048
  QMO_VENEER %qmo_vn
  .set qmo_vn, qmo_vn + 1
  .endr
  .noaltmacro

// Calls the target (r12) with the saved arguments and copies of the hosted caller's
// eight stacked words, then drops the copies. rbx is the game frame.
  .macro QMO_CALL_TARGET
  subq $64, %rsp
  .irp off, 0, 8, 16, 24, 32, 40, 48, 56
  movq 80+\off(%rbx), %rax
  movq %rax, \off(%rsp)
  .endr
  movq -192(%rbx), %rdi
  movq -184(%rbx), %rsi
  movq -176(%rbx), %rdx
  movq -168(%rbx), %rcx
  movq -160(%rbx), %r8
  movq -152(%rbx), %r9
  movaps -128(%rbx), %xmm0
  movaps -112(%rbx), %xmm1
  movaps -96(%rbx), %xmm2
  movaps -80(%rbx), %xmm3
  movaps -64(%rbx), %xmm4
  movaps -48(%rbx), %xmm5
  movaps -32(%rbx), %xmm6
  movaps -16(%rbx), %xmm7
  movq -144(%rbx), %rax
  call *%r12
  addq $64, %rsp
  .endm

// ---------------------------------------------------------------------------------
// Core thunks: |lock is the flag handed to the call bracket.
  .macro QMO_CORE_THUNK name, lock
  .globl \name
  .type \name, @function
  .balign 16
\name:
  .cfi_startproc
  LANDING
  PUSH_CALLEE_SAVED
  pushq %rbp
  pushq $0
  movq %rsp, %rbx
  .cfi_def_cfa %rbx, 72
  movq %r11, %r12

  subq $192, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movq %rax, 48(%rsp)
  movaps %xmm0, 64(%rsp)
  movaps %xmm1, 80(%rsp)
  movaps %xmm2, 96(%rsp)
  movaps %xmm3, 112(%rsp)
  movaps %xmm4, 128(%rsp)
  movaps %xmm5, 144(%rsp)
  movaps %xmm6, 160(%rsp)
  movaps %xmm7, 176(%rsp)

  call qmoStackSwitchThunkLoaderStack_internal
  testq %rax, %rax
  jz 2f

  // Onto the loader stack; its cell gives the runtime side's frame pointer.
  movq %rax, %rsp
  movq 8(%rsp), %rbp
  addq $16, %rsp
  movl $\lock, %edi
  movq %r12, %rsi
  movq %rbx, %rdx
  call qmoStackSwitchThunkStart_internal
  movq %rax, %r13

  QMO_CALL_TARGET

  subq $48, %rsp
  movq %rax, 0(%rsp)
  movq %rdx, 8(%rsp)
  movaps %xmm0, 16(%rsp)
  movaps %xmm1, 32(%rsp)
  movl $\lock, %edi
  movq %r13, %rsi
  call qmoStackSwitchThunkDone_internal
  movq 0(%rsp), %rax
  movq 8(%rsp), %rdx
  movaps 16(%rsp), %xmm0
  movaps 32(%rsp), %xmm1
  addq $48, %rsp
  // Back into the runtime side's cell at L, then onto the game stack.
  pushq %rbp
  pushq $0
  jmp 3f

  // Direct path: the thread is marked or stack switching is off.
2:
  movl $\lock, %edi
  movq %r12, %rsi
  call qmoDeviceLoaderCallStart_internal
  QMO_CALL_TARGET
  subq $48, %rsp
  movq %rax, 0(%rsp)
  movq %rdx, 8(%rsp)
  movaps %xmm0, 16(%rsp)
  movaps %xmm1, 32(%rsp)
  movl $\lock, %edi
  call qmoDeviceLoaderCallDone_internal
  movq 0(%rsp), %rax
  movq 8(%rsp), %rdx
  movaps 16(%rsp), %xmm0
  movaps 32(%rsp), %xmm1

3:
  movq %rbx, %rsp
  movq 8(%rsp), %rbp
  addq $16, %rsp
  .cfi_def_cfa %rsp, 56
  POP_CALLEE_SAVED
  ret

  .cfi_endproc
  .size \name, .-\name
  .endm

  QMO_CORE_THUNK qmoStackSwitchCallQMOFuncR12, 0
  QMO_CORE_THUNK qmoStackSwitchCallQMOFuncR12_Lock, 1

// ---------------------------------------------------------------------------------
// Entry thunks: run a core thunk, then clear what the result kind does not use.
// _Void returns rax = rdx = 0 and xmm0 = +0.0; the integer kinds keep rax exactly as
// the target left it (a 32-bit result is not truncated) and clear rdx. xmm0 and xmm1
// come back as the target left them for the integer kinds.
  .macro QMO_ENTRY_THUNK name, core, kind
  .globl \name
  .type \name, @function
  .balign 16
\name:
  .cfi_startproc
  LANDING
  call \core
  xorl %r11d, %r11d
  .ifc \kind, void
  xorl %eax, %eax
  xorps %xmm0, %xmm0
  .endif
  xorl %edx, %edx
  ret
  .cfi_endproc
  .size \name, .-\name
  .endm

  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Void, qmoStackSwitchCallQMOFuncR12, void
  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Int32Ret, qmoStackSwitchCallQMOFuncR12, int
  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Int64Ret, qmoStackSwitchCallQMOFuncR12, int
  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Void_Lock, qmoStackSwitchCallQMOFuncR12_Lock, void
  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Int32Ret_Lock, qmoStackSwitchCallQMOFuncR12_Lock, int
  QMO_ENTRY_THUNK qmoStackSwitchCallQMOFuncR12_Int64Ret_Lock, qmoStackSwitchCallQMOFuncR12_Lock, int

// ---------------------------------------------------------------------------------
// uint64_t qmoStackSwitchCallCallback_platform(function, a1, a2, a3, a4, switchStacks)
//
// With switchStacks set, the function runs on the game stack, just below the game
// frame of the innermost thunk. Frame on the loader stack (R = new loader stack):
//
//   R+88  return address
//   R+80  rbp, rbx, r12, r13, r14, r15 (down to R+40)
//   R+32  pad
//   R+16  previous loader stack L0 (one 16-byte slot, stored twice)
//   R+0   the runtime side's cell {0, rbp}
//
// The function is called with rdi, rsi, rdx, rcx = a1..a4, r8 = r9 = 0, al = 0.
  .globl qmoStackSwitchCallCallback_platform
  .type qmoStackSwitchCallCallback_platform, @function
  .balign 16
qmoStackSwitchCallCallback_platform:
  .cfi_startproc
  LANDING
  PUSH_CALLEE_SAVED
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  movq %rdi, %r12
  movq %rsi, %rbx
  movq %rdx, %r13
  movq %rcx, %r14
  movq %r8, %r15
  testl %r9d, %r9d
  jnz 1f

  movq %rbx, %rdi
  movq %r13, %rsi
  movq %r14, %rdx
  movq %r15, %rcx
  xorl %r8d, %r8d
  xorl %r9d, %r9d
  xorl %eax, %eax
  call *%r12
  jmp 2f

1:
  call qmoStackSwitchEnterGameStack
  call qmoStackSwitchGetLoaderStack
  pushq %rax
  .cfi_adjust_cfa_offset 8
  pushq %rax
  .cfi_adjust_cfa_offset 8
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  pushq $0
  .cfi_adjust_cfa_offset 8
  movq %rsp, %rdi
  call qmoStackSwitchSetLoaderStack
  call qmoStackSwitchGetGameStack
  movq %rbx, %rdi
  movq %r13, %rsi
  movq %r14, %rdx
  movq %r15, %rcx
  movq %rsp, %rbx
  .cfi_def_cfa %rbx, 96
  movq %rax, %rsp
  movq 8(%rsp), %rbp
  addq $16, %rsp
  xorl %r8d, %r8d
  xorl %r9d, %r9d
  xorl %eax, %eax
  call *%r12
  pushq %rbp
  pushq $0
  movq %rbx, %rsp
  .cfi_def_cfa %rsp, 96
  movq 8(%rsp), %rbp
  addq $16, %rsp
  .cfi_adjust_cfa_offset -16
  movq %rax, %rbx
  popq %rdi
  .cfi_adjust_cfa_offset -8
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  call qmoStackSwitchSetLoaderStack
  call qmoStackSwitchExitGameStack
  movq %rbx, %rax

2:
  xorl %edx, %edx
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  POP_CALLEE_SAVED
  ret
  .cfi_endproc
  .size qmoStackSwitchCallCallback_platform, .-qmoStackSwitchCallCallback_platform

// ---------------------------------------------------------------------------------
// The slot table and the table of veneer addresses.
  .bss
  .balign 16
  .globl g_iPhoneGlue2
  .type g_iPhoneGlue2, @object
g_iPhoneGlue2:
  .zero 16 * 2048
  .size g_iPhoneGlue2, 16 * 2048

  .section .data.rel.ro, "aw"
  .balign 8
  .globl g_iPhoneVeneers
  .type g_iPhoneVeneers, @object
g_iPhoneVeneers:
  .set qmo_vn, 0
  .rept 2048
  .quad qmoIPhoneVeneer0 + 32 * qmo_vn
  .set qmo_vn, qmo_vn + 1
  .endr
  .size g_iPhoneVeneers, 8 * 2048

  .section .note.GNU-stack, "", @progbits
