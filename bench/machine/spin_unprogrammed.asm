; A guest that spins with interrupts off and never programs the CRT controller: every register
; stays 0 as the reset left it.

            org 0000h
            di
spin:       jr spin
