// The image's first byte. The boot firmware jumps here in kernel mode, with RAM and the UART set
// up and four boot arguments in a0 to a3, which must reach loader_main untouched.
//
// Nothing else may be assumed. There is no stack, BSS holds anything, interrupts may be on, and
// this code need not run where it was linked: it may branch, but an absolute address names the
// copy that it is about to make. The loaded image must be word-aligned and clear of that copy.

#include "mips32.h"

        .section .startup, "ax", @progbits
        .set    noreorder               // an indented instruction sits in a delay slot

        .globl  startup
        .type   startup, @function
startup:
        // No watch point, no pending interrupt.
        mtc0    $zero, CP0_WATCHLO
        mtc0    $zero, CP0_WATCHHI
        mtc0    $zero, CP0_CAUSE

        // Interrupts stay off from here into the kernel. BEV stays as the firmware left it.
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_CU0 | STATUS_MODE
        or      $t0, $t1
        xori    $t0, STATUS_MODE
        mtc0    $t0, CP0_STATUS
        ehb

        mfc0    $t0, CP0_CONFIG
        li      $t1, ~CONFIG_K0
        and     $t0, $t1
        ori     $t0, CONFIG_K0_WRITE_BACK
        mtc0    $t0, CP0_CONFIG
        nop

        // Writing Compare also withdraws a pending timer interrupt.
        mtc0    $zero, CP0_COUNT
        mtc0    $zero, CP0_COMPARE
        ehb

        // t0 = where we run - where we were linked.
        la      $t1, .Lhere
        bal     .Lhere
         nop
.Lhere: subu    $t0, $ra, $t1
        la      $t3, bss_start
        beqz    $t0, .Lclear_bss
         nop

        // Move out of the kernel's way, stream and all.
        la      $t1, link_address
        addu    $t0, $t1
        move    $t2, $t1
.Lcopy: lw      $t4, 0($t0)
        addiu   $t2, 4
        sltu    $t5, $t2, $t3
        sw      $t4, -4($t2)
        bnez    $t5, .Lcopy
         addiu  $t0, 4

        // The copy sits in the data cache, which instruction fetch does not see, and the
        // instruction cache may hold older lines. The linker script aligns both bounds.
.Lflush:
        cache   HIT_WRITEBACK_INV_D, 0($t1)
        cache   HIT_INVALIDATE_I, 0($t1)
        addiu   $t1, CACHE_LINE
        bne     $t1, $t3, .Lflush
         nop
        sync

.Lclear_bss:
        la      $t1, bss_end            // never bss_start: BSS holds loader_state
1:      addiu   $t3, 4
        bne     $t3, $t1, 1b
         sw     $zero, -4($t3)

        // An absolute jump, so it lands in the copy wherever this code runs.
        la      $sp, initial_stack_pointer
        la      $t0, loader_main
        jr      $t0
         nop
        .size   startup, . - startup
