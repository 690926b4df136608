/* Links one DOS program of the kit into an MZ executable. The linker writes
 * an ELF file (section garbage collection needs one); objcopy -O binary then
 * turns its loadable sections, header first, into the .EXE.
 *
 * Tiny model: code, data, .bss and the stack share one 64 KiB segment that
 * begins at the program segment prefix, so the command tail sits at offset
 * 80h of DS and the image starts at offset 100h. The header asks DOS for
 * CS = SS = load segment - 10h (FFF0h added modulo 10000h), which is the
 * PSP; there are no relocations. Extra memory for .bss and the stack is
 * requested through the minimum allocation. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

STACK_SIZE = 0x800;    /* interrupt handlers that run during DOS calls push here too */
IMAGE_BASE = 0x100;
HEADER_SIZE = 32;

SECTIONS
{
    .header 0 : AT(0) {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_size % 512)                        /* bytes in the last page */
        SHORT((__file_size + 511) / 512)                /* pages */
        SHORT(0)                                        /* relocations */
        SHORT(HEADER_SIZE / 16)                         /* header paragraphs */
        SHORT(__extra_paragraphs)                       /* minimum allocation */
        SHORT(__extra_paragraphs)                       /* maximum allocation */
        SHORT(0xFFF0)                                   /* SS, relative */
        SHORT(__stack_top)                              /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(_start)                                   /* IP */
        SHORT(0xFFF0)                                   /* CS, relative */
        SHORT(0x1C)                                     /* relocation table */
        SHORT(0)                                        /* overlay */
        LONG(0)
    }

    .text IMAGE_BASE : AT(HEADER_SIZE) {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_top = . + STACK_SIZE;
    __file_size = HEADER_SIZE + __image_end - IMAGE_BASE;
    __extra_paragraphs = (__stack_top - __image_end + 15) / 16;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) *(.fini_array*) *(.dtors*)
    }
}

ASSERT(__init_array_start == __init_array_end, "global constructors cannot run in a DOS program of the kit")
ASSERT(__stack_top <= 0xFFFE, "the program does not fit into one 64 KiB segment")
