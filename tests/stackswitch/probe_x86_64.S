// Test probes for the call boundary and fibres: x86_64.
//
// uint64_t qmoTestCallWithPattern(void* fn, uint64_t arg, uint64_t* out)
//   Calls fn(arg) with rbx, rbp, r12-r15 set to known patterns; writes what they hold
//   afterwards to out[0..5] and the stack pointer before and after to out[6], out[7].
// void qmoTestCallCapture(void* fn, uint64_t* out)
//   Calls fn() and writes rax, rdx, xmm0 and xmm1 (low words) to out[0..3].
// qmoTestDirtyResult0..5: distinct entries of one function that leaves known values in
//   every result register (rax, rdx, xmm0, xmm1).

  .text
  .globl qmoTestCallWithPattern
  .type qmoTestCallWithPattern, @function
qmoTestCallWithPattern:
  .cfi_startproc
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  pushq %r12
  .cfi_adjust_cfa_offset 8
  pushq %r13
  .cfi_adjust_cfa_offset 8
  pushq %r14
  .cfi_adjust_cfa_offset 8
  pushq %r15
  .cfi_adjust_cfa_offset 8
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  movq %rdx, 0(%rsp)
  movq %rsp, 48(%rdx)
  movq %rdi, %r11
  movq %rsi, %rdi
  movabsq $0x1111111111111111, %rbx
  movabsq $0x2222222222222222, %rbp
  movabsq $0x3333333333333333, %r12
  movabsq $0x4444444444444444, %r13
  movabsq $0x5555555555555555, %r14
  movabsq $0x6666666666666666, %r15
  call *%r11
  movq 0(%rsp), %r11
  movq %rbx, 0(%r11)
  movq %rbp, 8(%r11)
  movq %r12, 16(%r11)
  movq %r13, 24(%r11)
  movq %r14, 32(%r11)
  movq %r15, 40(%r11)
  movq %rsp, 56(%r11)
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
  .size qmoTestCallWithPattern, .-qmoTestCallWithPattern

  .globl qmoTestCallCapture
  .type qmoTestCallCapture, @function
qmoTestCallCapture:
  .cfi_startproc
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  movq %rsi, %rbx
  call *%rdi
  movq %rax, 0(%rbx)
  movq %rdx, 8(%rbx)
  movq %xmm0, 16(%rbx)
  movq %xmm1, 24(%rbx)
  popq %rbx
  .cfi_adjust_cfa_offset -8
  ret
  .cfi_endproc
  .size qmoTestCallCapture, .-qmoTestCallCapture

  .globl qmoTestDirtyResult0, qmoTestDirtyResult1, qmoTestDirtyResult2
  .globl qmoTestDirtyResult3, qmoTestDirtyResult4, qmoTestDirtyResult5
  .type qmoTestDirtyResult0, @function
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
  movabsq $0x400921FB54442D18, %rax
  movq %rax, %xmm0
  movabsq $0x4005BF0A8B145769, %rax
  movq %rax, %xmm1
  movabsq $0x99AABBCCDDEEFF00, %rdx
  movabsq $0x1122334455667788, %rax
  ret
  .size qmoTestDirtyResult0, .-qmoTestDirtyResult0

  .section .note.GNU-stack, "", @progbits
