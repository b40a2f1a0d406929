// Facts of the 74Kc core. Macros, because the assembler reads them too.
#pragma once

// Coprocessor 0 registers, all at select 0.
#define CP0_COUNT $9
#define CP0_COMPARE $11
#define CP0_STATUS $12
#define CP0_CAUSE $13
#define CP0_CONFIG $16
#define CP0_WATCHLO $18
#define CP0_WATCHHI $19

#define STATUS_CU0 0x10000000
#define STATUS_MODE 0x1f  // KSU, ERL, EXL and IE; all clear is kernel mode with interrupts off

#define CONFIG_K0 0x7
#define CONFIG_K0_WRITE_BACK 0x3

#define CACHE_LINE 32  // bytes, in both primary caches
#define HIT_INVALIDATE_I 0x10
#define HIT_WRITEBACK_INV_D 0x15
