; PATTERN.BIN on the demo card: writes a known pattern into RAM, for checking a load from the
; card: 6000h..60FFh get their address's low byte XOR 5Ah, 6100h..6105h the text "VOKREL";
; then it says where and returns. Runs at C000h.

            include "sys/charset.inc"

PATTERN     equ 6000h

            org 0C000h
            ld hl, PATTERN
fill:       ld a, l
            xor 5Ah
            ld (hl), a
            inc l
            jr nz, fill
            ld hl, name
            ld de, PATTERN + 100h
            ld bc, 6
            ldir
            ld hl, done
            rst 18h
            ret

name:       db "VOKREL"
done:       db "Minta a 6000h c", i_ac, "men.", K_CR, 0
