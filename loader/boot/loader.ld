/*
 * The memory map. The build reads the three fixed addresses from here for the packer, the
 * simulated firmware and the stand-in kernel.
 *
 * The stream is linked in, as the raw file stream.lzma, because every address behind it
 * depends on its length and the code holds those addresses as constants.
 */

kernel_address = 0x80060000; /* the boot image is loaded here, and the kernel unpacked over it */
link_address = 0x81800000;   /* the loader moves here, which bounds the kernel's size */
uart_address = 0xb8020000;   /* KSEG1, so no access is served from the cache */

OUTPUT_FORMAT("elf32-tradbigmips")
ENTRY(startup)

/* The packer reads the image off this segment's file size, and probability_area off its end. */
PHDRS { loader PT_LOAD FLAGS(5); }

SECTIONS
{
    . = link_address;

    .text : SUBALIGN(4) { *(.startup) *(.text .text.*) } :loader
    .rodata ALIGN(4) : SUBALIGN(4) { *(.rodata .rodata.*) }

    .stream ALIGN(4) : {
        stream_start = .;
        *stream.lzma(.data)
        image_end = .;
    }

    /* startup flushes whole cache lines up to bss_start, so it must begin one. */
    .bss ALIGN(32) : {
        bss_start = .;
        *(.bss .bss.* COMMON .scommon)
        bss_end = .;
    }

    .stack : { . += 8K; }
    initial_stack_pointer = . - 16; /* o32: the first callee's argument area */
    probability_area = .;

    /DISCARD/ : { *(.MIPS.abiflags .reginfo .pdr .comment .gnu.attributes .mdebug.* .note.*) }

    /*
     * Whatever else wants memory is caught here; the linker would silently find it a place.
     * Objects only, because ld 2.40 crashes on testing the flags of the raw stream.
     */
    .writable : { INPUT_SECTION_FLAGS(SHF_ALLOC & SHF_WRITE) *.o(*) }
    .stray : { INPUT_SECTION_FLAGS(SHF_ALLOC) *.o(*) }
}

ASSERT(startup == link_address, "startup must be the image's first byte")
ASSERT(link_address % 32 == 0, "the image must start a cache line")
ASSERT(SIZEOF(.stray) == 0, "the stream must be the image's last bytes")
ASSERT(SIZEOF(.writable) == 0, "the loader must have no writable data")
ASSERT(loader_state == bss_start && bss_end - bss_start == 32, "BSS must be exactly loader_state")
ASSERT(bss_start % 32 == 0 && bss_start - image_end < 32, "BSS must start at the next cache line")
