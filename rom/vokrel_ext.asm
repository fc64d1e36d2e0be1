; Vokrel extension ROM (EXTROM, E000h..FFFFh when page 3 shows it): the firmware's help.
; The firmware recognises it by the signature and reads the name and help text it points to.

            include "sys/charset.inc"

            org 0E000h
            db "VKX1"
            dw ext_name
            dw help_text

ext_name:
            db "Vokrel s", u_ac, "g", o_ac, " 1.0", 0

help_text:
            db "Parancsok (a sz", a_ac, "mok hexadecim", a_ac, "lisak):", K_CR
            db "HELP              ez a lista", K_CR
            db "CLS               k", e_ac, "perny", o_dac, "t", o_um, "rl", e_ac, "s", K_CR
            db "MEM [c", i_ac, "m]         64 b", a_ac, "jt a c", i_ac, "mt", o_dac, "l (c", i_ac, "m n", e_ac, "lk", u_um, "l: folytat", a_ac, "s)", K_CR
            db "POKE c", i_ac, "m b", a_ac, "jt...  b", a_ac, "jtok ", i_ac, "r", a_ac, "sa a c", i_ac, "mt", o_dac, "l", K_CR
            db "GO c", i_ac, "m            program h", i_ac, "v", a_ac, "sa; RET: vissza ide", K_CR
            db "BEEP              977 Hz-es hang 0,3 m", a_ac, "sodpercig", K_CR
            db "MODE 2|4|16       tesztk", e_ac, "p a m", o_ac, "d minden sz", i_ac, "n", e_ac, "vel", K_CR
            db "KEYS              a billenty", u_dac, "m", a_ac, "trix ", e_ac, "l", o_dac, "ben", K_CR
            db "SD DIR            az SD k", a_ac, "rtya gy", o_um, "k", e_ac, "rk", o_um, "nyvt", a_ac, "ra", K_CR
            db "SD LOAD n", e_ac, "v c", i_ac, "m   f", a_ac, "jl bet", o_um, "lt", e_ac, "se a c", i_ac, "mre", K_CR
            db "SD RUN n", e_ac, "v [c", i_ac, "m]  bet", o_um, "lt", e_ac, "s (C000) ", e_ac, "s ind", i_ac, "t", a_ac, "s", K_CR
            db "MOUSE             eg", e_ac, "rmutat", o_ac, " a GameCard eger", e_ac, "vel", K_CR
            db "A MODE, KEYS ", e_ac, "s MOUSE parancsb", o_ac, "l Esc l", e_ac, "p ki (MODE ", e_ac, "s MOUSE:", K_CR
            db "Enter is). Szabad RAM: 5000-7FFF ", e_ac, "s C000-FFFF.", K_CR
            db 0

            ds 10000h - $, 0FFh     ; the image fills the extension ROM exactly
