; SPDX-License-Identifier: MIT
; dos_compressor.asm - a stand-in for the host's compressor as a 16-bit DOS
; program, for the tests on Windows: it writes its command tail, as DOS
; hands it over in the program segment prefix, to TAIL.LOG in the current
; folder and ends with exit status 7. An MZ program of its own (header,
; then code), since Windows tells a DOS program by that header, not by its
; name, and the compressor's name ends in .EXE.
;
;   nasm -f bin -o DOSCOMP.EXE dos_compressor.asm
bits 16
  db 'MZ'
  dw image_size % 512          ; bytes in the last page
  dw (image_size + 511) / 512  ; pages
  dw 0                         ; relocations
  dw 2                         ; header paragraphs: these 32 bytes
  dw 0x40                      ; paragraphs needed beyond the image, for the stack
  dw 0xFFFF                    ; paragraphs wanted
  dw 0                         ; SS, from the image's start
  dw 0x400                     ; SP
  dw 0                         ; checksum
  dw 0                         ; IP
  dw 0                         ; CS, from the image's start
  dw 0x1C                      ; relocation table
  dw 0                         ; overlay
  times 32 - ($ - $$) db 0
code:
  ; DS and ES hold the program segment prefix; the file name is in CS.
  mov ax, cs
  mov ds, ax
  mov ah, 0x3C                 ; create TAIL.LOG
  xor cx, cx
  mov dx, name - code
  int 0x21
  jc failed
  mov bx, ax
  push es
  pop ds
  mov ah, 0x40                 ; write the tail: its length at 80h, its text from 81h
  xor ch, ch
  mov cl, [0x80]
  mov dx, 0x81
  int 0x21
  mov ah, 0x3E                 ; close
  int 0x21
  mov ax, 0x4C07
  int 0x21
failed:
  mov ax, 0x4C01
  int 0x21
name: db 'TAIL.LOG', 0
image_size equ $ - $$
