; The firmware's character set alone, for tools and tests that read text off the screen: 114
; glyphs of 8 bytes (20h..7Fh, then the Hungarian letters), followed by the letters' codes.

            include "sys/charset.inc"
            org 0
            include "sys/font.inc"
