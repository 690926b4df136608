// The start-up code of every DOS program of the kit, and the two memory
// routines that GCC may call for block copies and clears.
//
// DOS enters with CS, DS, ES and SS all at the program segment prefix (the
// header in dos_exe.ld asks for that) and SP above .bss. The start-up code
// makes that explicit, clears .bss, resets the coprocessor (round to
// nearest, all exceptions masked) and calls main(0, 0), whose arguments
// travel in EAX and EDX under -mregparm=3. main ends the run itself; the
// INT 21h function 4Ch behind the call only catches a return.
#include <stddef.h>

asm(R"(
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb %al, %es:(%di)
    fninit
    xorl %eax, %eax
    xorl %edx, %edx
    calll main
    movb $0x4C, %ah
    int $0x21
)");

// In assembly, so that the compiler cannot turn the loops back into calls of
// themselves. ES = DS throughout the run.
extern "C" void* memcpy(void* destination, const void* source, size_t size) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(size) : : "memory");
    return destination;
}

extern "C" void* memset(void* destination, int value, size_t size) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(size) : "a"(value) : "memory");
    return destination;
}
