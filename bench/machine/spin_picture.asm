; A guest that programs the 50 Hz picture in 4-colour mode, without the cursor interrupt, and then
; spins in a loop with interrupts off: the cost of the picture and the loop alone.

            org 0000h
            di
            ld sp, 8000h
            call crtc_program
            ld a, 01h               ; 4-colour mode, silent
            out (06h), a
spin:       jr spin

            include "../crtc_50hz.inc"
            db 10, 20h              ; no cursor interrupt
crtc_end:
