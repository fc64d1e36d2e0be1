; A guest that keeps the GameCard busy: with the 50 Hz picture running, the sound chip plays two
; tones and white noise while the program polls the PS/2 mouse for a movement packet over and
; over, bit by bit, with a short pause between polls.

PS2         equ 33h         ; GameCard register 3 in slot 2
SOUND       equ 30h         ; register 0: the sound chip
CONTROL     equ 3Fh         ; register 15: bank and sound switch
CLK         equ 08h
DAT         equ 04h

RESULTS     equ 4000h
FRAME_ERRORS equ 4100h

            org 0000h
            di
            ld sp, 8000h
            call crtc_program
            ld a, 08h               ; sound on
            out (CONTROL), a
            ld hl, chip_setup
            ld b, chip_setup_end - chip_setup
            ld c, SOUND
            otir
            ld a, CLK or DAT
            out (PS2), a

poll:       ld ix, RESULTS
            ld c, 0EBh
            ld b, 4
            call command
            ld bc, 400              ; about 3 ms between polls
pause:      dec bc
            ld a, b
            or c
            jr nz, pause
            jr poll

chip_setup: db 8Eh, 0Fh, 90h       ; voice 0: period 0FEh, loudest
            db 0A5h, 03h, 0B4h      ; voice 1: period 035h, attenuation 4
            db 0E4h, 0F2h           ; white noise at rate 16, attenuation 2
chip_setup_end:

            include "../crtc_50hz.inc"
            db 10, 20h              ; no cursor interrupt
crtc_end:

            include "../../tests/fixtures/gamecard/ps2_routines.inc"
