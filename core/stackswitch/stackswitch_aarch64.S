// Call veneers, entry and core thunks, and calls into the hosted program: arm64 (AAPCS64).
//
// A veneer loads its slot's target into x16 and its thunk into x17 and branches to the
// thunk; x0-x7, q0-q7, x8, x30 and the stack stay as the hosted caller left them.
//
// Frame of a core thunk on the game stack (G = game frame, recorded as the game stack):
//
//   G+192 .. G+223   the hosted caller's first four stacked argument words
//   G+176            x29/x30 pushed by the entry thunk
//   G+160            x19/x20    |
//   G+144            x21/x22    |
//   G+128            x23/x24    |
//   G+112            x25/x26    |  the hosted side's callee-saved registers
//   G+96             x27/x28    |  (x30 here is the return into the entry thunk)
//   G+80             x29/x30    |
//   G+64             d8/d9      |
//   G+48             d10/d11    |
//   G+32             d12/d13    |
//   G+16             d14/d15    |
//   G+0              x18/x29   the hosted frame cell; a callback into the hosted
//                              program pops it and pushes it back
//   G-144 .. G-1     q0-q7, x8 (pad): the arguments, read back just before the call
//
// On the loader stack L (the runtime side's cell {x18, x29} is popped first):
//
//   L+0              previous game stack (one 16-byte slot)
//   L-32             copies of the four stacked words, then the target's frames
//   after the target returns: x0, x1, x8, q0-q3 kept across the bookkeeping calls
//
// x19 holds G, x20 the target, x21-x28 the argument registers x0-x7.

#include "base/arch/aarch64.inc"

  .text

// ---------------------------------------------------------------------------------
// Veneers: 2048 stubs of 32 bytes each, in number order.
  .altmacro
  .macro QMO_VENEER n
  .globl qmoIPhoneVeneer\n
  .type qmoIPhoneVeneer\n, %function
qmoIPhoneVeneer\n:
  LANDING
  adrp x16, g_iPhoneGlue2 + 16 * \n
  add x16, x16, :lo12:g_iPhoneGlue2 + 16 * \n
  add x17, x16, #8
  ldr x16, [x16]
  ldr x17, [x17]
  br x17
  .balign 32
  .size qmoIPhoneVeneer\n, 32
  .endm

  .balign 32
  .set qmo_vn, 0
  .rept 2048
  QMO_VENEER %qmo_vn
  .set qmo_vn, qmo_vn + 1
  .endr
  .noaltmacro

// Calls the target (x20) with the saved arguments and copies of the hosted caller's
// four stacked words, then drops the copies. x19 is the game frame.
  .macro QMO_CALL_TARGET
  sub sp, sp, #32
  ldp x9, x10, [x19, #192]
  stp x9, x10, [sp]
  ldp x9, x10, [x19, #208]
  stp x9, x10, [sp, #16]
  sub x9, x19, #144
  ldp q0, q1, [x9]
  ldp q2, q3, [x9, #32]
  ldp q4, q5, [x9, #64]
  ldp q6, q7, [x9, #96]
  ldr x8, [x9, #128]
  mov x0, x21
  mov x1, x22
  mov x2, x23
  mov x3, x24
  mov x4, x25
  mov x5, x26
  mov x6, x27
  mov x7, x28
  blr x20
  add sp, sp, #32
  .endm

  .macro QMO_KEEP_RESULTS
  sub sp, sp, #96
  stp x0, x1, [sp]
  str x8, [sp, #16]
  stp q0, q1, [sp, #32]
  stp q2, q3, [sp, #64]
  .endm

  .macro QMO_RESTORE_RESULTS
  ldp x0, x1, [sp]
  ldr x8, [sp, #16]
  ldp q0, q1, [sp, #32]
  ldp q2, q3, [sp, #64]
  .endm

// ---------------------------------------------------------------------------------
// Core thunks: |lock is the flag handed to the call bracket.
  .macro QMO_CORE_THUNK name, lock
  .globl \name
  .type \name, %function
  .balign 16
\name:
  .cfi_startproc
  LANDING
  PUSH_CALLEE_SAVED
  stp x18, x29, [sp, #-16]!
  mov x19, sp
  .cfi_def_cfa x19, 176
  .cfi_offset x19, -16
  .cfi_offset x20, -8
  .cfi_offset x21, -32
  .cfi_offset x22, -24
  .cfi_offset x23, -48
  .cfi_offset x24, -40
  .cfi_offset x25, -64
  .cfi_offset x26, -56
  .cfi_offset x27, -80
  .cfi_offset x28, -72
  .cfi_offset x29, -96
  .cfi_offset x30, -88
  .cfi_offset d8, -112
  .cfi_offset d9, -104
  .cfi_offset d10, -128
  .cfi_offset d11, -120
  .cfi_offset d12, -144
  .cfi_offset d13, -136
  .cfi_offset d14, -160
  .cfi_offset d15, -152
  mov x20, x16
  mov x21, x0
  mov x22, x1
  mov x23, x2
  mov x24, x3
  mov x25, x4
  mov x26, x5
  mov x27, x6
  mov x28, x7
  sub sp, sp, #144
  stp q0, q1, [sp]
  stp q2, q3, [sp, #32]
  stp q4, q5, [sp, #64]
  stp q6, q7, [sp, #96]
  str x8, [sp, #128]

  bl qmoStackSwitchThunkLoaderStack_internal
  cbz x0, 2f

  // Onto the loader stack; its cell gives the runtime side's x18 and x29.
  mov sp, x0
  ldp x18, x29, [sp], #16
  mov w0, #\lock
  mov x1, x20
  mov x2, x19
  bl qmoStackSwitchThunkStart_internal
  str x0, [sp, #-16]!

  QMO_CALL_TARGET

  QMO_KEEP_RESULTS
  mov w0, #\lock
  ldr x1, [sp, #96]
  bl qmoStackSwitchThunkDone_internal
  QMO_RESTORE_RESULTS
  add sp, sp, #112
  // Back into the runtime side's cell at L, then onto the game stack.
  stp x18, x29, [sp, #-16]!
  b 3f

  // Direct path: the thread is marked or stack switching is off.
2:
  mov w0, #\lock
  mov x1, x20
  bl qmoDeviceLoaderCallStart_internal
  QMO_CALL_TARGET
  QMO_KEEP_RESULTS
  mov w0, #\lock
  bl qmoDeviceLoaderCallDone_internal
  QMO_RESTORE_RESULTS

3:
  mov sp, x19
  ldp x18, x29, [sp], #16
  POP_CALLEE_SAVED
  ret
  .cfi_endproc
  .size \name, .-\name
  .endm

  QMO_CORE_THUNK qmoStackSwitchCallQMOFuncR12, 0
  QMO_CORE_THUNK qmoStackSwitchCallQMOFuncR12_Lock, 1

// ---------------------------------------------------------------------------------
// Entry thunks: run a core thunk, then clear what the result kind does not use.
// _Void returns x0 = x1 = x8 = 0 and d0 = +0.0; the integer kinds keep x0 exactly as
// the target left it and clear x1 and x8. q0-q3 come back as the target left them for
// the integer kinds.
  .macro QMO_ENTRY_THUNK name, core, kind
  .globl \name
  .type \name, %function
  .balign 16
\name:
  .cfi_startproc
  LANDING
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  bl \core
  ldp x29, x30, [sp], #16
  .cfi_def_cfa_offset 0
  .cfi_restore x29
  .cfi_restore x30
  mov x16, xzr
  mov x17, xzr
  .ifc \kind, void
  mov x0, xzr
  movi d0, #0
  .endif
  mov x1, xzr
  mov x8, xzr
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
//   R+112  x29/x30 (x29 = this frame)
//   R+96   x19/x20, down to x27/x28 at R+32
//   R+16   previous loader stack L0 (one 16-byte slot)
//   R+0    the runtime side's cell {x18, x29}
//
// The function is called through x16 with x0-x3 = a1..a4 and x4-x15 = 0.
  .globl qmoStackSwitchCallCallback_platform
  .type qmoStackSwitchCallCallback_platform, %function
  .balign 16
qmoStackSwitchCallCallback_platform:
  .cfi_startproc
  LANDING
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  mov x29, sp
  .cfi_def_cfa x29, 16
  stp x19, x20, [sp, #-16]!
  stp x21, x22, [sp, #-16]!
  stp x23, x24, [sp, #-16]!
  stp x25, x26, [sp, #-16]!
  stp x27, x28, [sp, #-16]!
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
  mov x19, x0
  mov x20, x1
  mov x21, x2
  mov x22, x3
  mov x23, x4
  cbnz w5, 1f

  mov x16, x19
  mov x0, x20
  mov x1, x21
  mov x2, x22
  mov x3, x23
  mov x4, xzr
  mov x5, xzr
  mov x6, xzr
  mov x7, xzr
  blr x16
  b 2f

1:
  bl qmoStackSwitchEnterGameStack
  bl qmoStackSwitchGetLoaderStack
  str x0, [sp, #-16]!
  stp x18, x29, [sp, #-16]!
  mov x24, sp
  .cfi_def_cfa x24, 128
  mov x0, x24
  bl qmoStackSwitchSetLoaderStack
  bl qmoStackSwitchGetGameStack
  mov sp, x0
  ldp x18, x29, [sp], #16
  mov x16, x19
  mov x0, x20
  mov x1, x21
  mov x2, x22
  mov x3, x23
  mov x4, xzr
  mov x5, xzr
  mov x6, xzr
  mov x7, xzr
  mov x8, xzr
  mov x9, xzr
  mov x10, xzr
  mov x11, xzr
  mov x12, xzr
  mov x13, xzr
  mov x14, xzr
  mov x15, xzr
  blr x16
  stp x18, x29, [sp, #-16]!
  mov sp, x24
  ldp x18, x29, [sp], #16
  .cfi_def_cfa x29, 16
  mov x19, x0
  ldr x0, [sp], #16
  bl qmoStackSwitchSetLoaderStack
  bl qmoStackSwitchExitGameStack
  mov x0, x19

2:
  mov x1, xzr
  mov x8, xzr
  ldp x27, x28, [sp], #16
  ldp x25, x26, [sp], #16
  ldp x23, x24, [sp], #16
  ldp x21, x22, [sp], #16
  ldp x19, x20, [sp], #16
  ldp x29, x30, [sp], #16
  .cfi_def_cfa sp, 0
  ret
  .cfi_endproc
  .size qmoStackSwitchCallCallback_platform, .-qmoStackSwitchCallCallback_platform

// ---------------------------------------------------------------------------------
// The slot table and the table of veneer addresses.
  .bss
  .balign 16
  .globl g_iPhoneGlue2
  .type g_iPhoneGlue2, %object
g_iPhoneGlue2:
  .zero 16 * 2048
  .size g_iPhoneGlue2, 16 * 2048

  .section .data.rel.ro, "aw"
  .balign 8
  .globl g_iPhoneVeneers
  .type g_iPhoneVeneers, %object
g_iPhoneVeneers:
  .set qmo_vn, 0
  .rept 2048
  .quad qmoIPhoneVeneer0 + 32 * qmo_vn
  .set qmo_vn, qmo_vn + 1
  .endr
  .size g_iPhoneVeneers, 8 * 2048

  .section .note.GNU-stack, "", %progbits
