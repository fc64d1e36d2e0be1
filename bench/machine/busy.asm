; A busy guest for the machine benchmark: programs the 50 Hz picture in 16-colour mode with the
; cursor interrupt once a frame, plays a tone with its interrupt enabled, acknowledges every
; interrupt and meanwhile keeps rewriting the whole video RAM.

VIDEO       equ 8000h               ; RAM_VID in page 2 after reset

            org 0000h
            di
            ld sp, 8000h
            jp start

            org 0038h
            push af
            push hl
            ld hl, (4000h)          ; interrupt count
            inc hl
            ld (4000h), hl
            out (07h), a            ; acknowledge
            pop hl
            pop af
            ei
            ret

start:      call crtc_program
            ld a, 3Ah               ; 16-colour mode, amplitude 14
            out (06h), a
            ld a, 00h
            out (04h), a
            ld a, 3Ch               ; divider 0C00h, gate on, interrupt on
            out (05h), a
            im 1
            ei

            ld c, 0
frame:      ld hl, VIDEO
fill:       ld a, l
            xor c
            ld (hl), a
            inc hl
            ld a, h
            cp 0C0h
            jr nz, fill
            inc c
            jr frame

            include "../crtc_50hz.inc"
            db 10, 00h              ; cursor interrupt on raster 0 only
            db 11, 00h
            db 14, 02h              ; cursor address: row 8, character 0
            db 15, 00h
crtc_end:
