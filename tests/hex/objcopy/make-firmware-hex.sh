#!/bin/sh
# Writes firmware.hex from firmware.s with binutils: an ELF linked at 0x9D001000 whose entry
# point (_start) lies in the program flash, then objcopy -O ihex. Run it here when firmware.s
# changes; the tests read the file this wrote.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
as --32 -o "$work/firmware.o" firmware.s
ld -m elf_i386 -Ttext=0x9D001000 -e _start -o "$work/firmware.elf" "$work/firmware.o"
objcopy -O ihex "$work/firmware.elf" firmware.hex
