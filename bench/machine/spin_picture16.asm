; A guest that fills the whole video RAM with a 16-colour pattern once, programs the 50 Hz picture
; in 16-colour mode without the cursor interrupt, and then spins with interrupts off: the cost of a
; steady full-screen picture and the loop alone.

VIDEO       equ 8000h               ; RAM_VID in page 2 after reset

            org 0000h
            di
            ld sp, 8000h
            ld hl, VIDEO
fill:       ld a, l
            xor h
            ld (hl), a
            inc hl
            ld a, h
            cp 0C0h
            jr nz, fill
            call crtc_program
            ld a, 02h               ; 16-colour mode, silent
            out (06h), a
spin:       jr spin

            include "../crtc_50hz.inc"
            db 10, 20h              ; no cursor interrupt
crtc_end:
