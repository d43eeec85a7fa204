# A small firmware for the image-file tests: code at the start of the program flash and an
# entry point inside it, so that objcopy -O ihex writes a start-address record (type 05).
        .section .text
        .globl _start
        .byte 0x00,0x00,0x1d,0x3c,0x00,0x00,0xbd,0x27
_start:
        .long 0x12345678, 0x9abcdef0, 0x0badf00d, 0xcafef00d
        .fill 40, 1, 0x5a
