; DEMO.BIN on the demo card: fills the screen with diagonal stripes under a title line, waits for
; a key and clears the screen again. Runs at C000h through the firmware's restart entries.

            include "sys/charset.inc"

VIDEO       equ 8000h
VIDEO_END   equ 0C0h                ; high byte one past the video RAM

            org 0C000h
            ld a, K_CLS             ; also puts the picture's start address back to 8000h
            rst 10h
            ld hl, VIDEO
            ld c, 0                 ; picture line
stripes:    ld a, c                 ; four pixels on, four off, moving one pixel a line
            and 7
            ld b, a
            ld a, 0Fh
            jr z, line
rotate:     rrca
            djnz rotate
line:       ld b, 64
bytes:      ld (hl), a
            inc hl
            djnz bytes
            inc c
            ld a, h
            cp VIDEO_END
            jr nz, stripes
            ld hl, title
            rst 18h
            rst 08h                 ; wait for a key
            ld a, K_CLS
            rst 10h
            ret

title:      db " Vokrel dem", o_ac, " ", 2Dh, " nyomj meg egy billenty", u_dac, "t! ", 0
