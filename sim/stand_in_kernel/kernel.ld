/* A flat image, entered at its first byte. The build defines the addresses, from loader.ld. */

ENTRY(kernel_main)

SECTIONS
{
    .text kernel_address : {
        *(.entry)
        *(.text .text.* .rodata .rodata.*)
        . = ALIGN(4);
        kernel_end = .;
    }
    /DISCARD/ : { *(.MIPS.abiflags .reginfo) }
}
