; The GameCard's ROM. The firmware uses the card's sound chip and PS/2 port, not its ROM; the
; image is bank 0 with a name, so that the card has something of ours to load at reset.

            org 0
            db "Vokrel GameCard ROM 1.0", 0
