// Process 1 of the test kernel: speaks once from user space, then sleeps.

#define SYS_WRITE 4004
#define SYS_PAUSE 4029

        .text
        .globl  __start
__start:
        li      $a0, 1
        la      $a1, greeting
        lw      $a2, greeting_length
        li      $v0, SYS_WRITE
        syscall
1:      li      $v0, SYS_PAUSE          // the kernel panics if process 1 ends
        syscall
        b       1b

        .section .rodata
greeting_length:
        .word   1f - greeting
greeting:
        .ascii  "init: hello from user space\n"
1:
