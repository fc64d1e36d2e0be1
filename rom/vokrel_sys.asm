; Vokrel system firmware: the 16 KB system ROM (SYSROM, 0000h..3FFFh).
;
; From reset it pages RAM in, programs the 50 Hz picture with a cursor interrupt on the first
; character of the screen (the 50 Hz tick that drives the cursor blink, the keyboard scan and key
; repeat), shows the start screen with the RAM size and the cards it finds, and then runs a
; command line. The build cuts the image into the low and the high 8 KB.
;
; Entry points for programs (restart instructions):
;   RST 08h  wait for a key, A = its character
;   RST 10h  print the character in A (0Dh new line, 0Ch clear screen)
;   RST 18h  print the NUL-terminated text at HL
;   RST 20h  back to the command line

            include "sys/hardware.inc"
            include "sys/variables.inc"
            include "sys/charset.inc"

            org 0000h
            di
            jp boot

            ds 0008h - $, 0FFh
            jp wait_key
            ds 0010h - $, 0FFh
            jp put_char
            ds 0018h - $, 0FFh
            jp print
            ds 0020h - $, 0FFh
            jp warm_start

            ds 0038h - $, 0FFh
; The interrupt: one a frame from the CRTC cursor. Acknowledged first, so that the next frame's
; rising edge raises it again.
interrupt:  push af
            push bc
            push de
            push hl
            out (PORT_IRQ_ACK), a
            ld hl, (ticks)
            inc hl
            ld (ticks), hl
            call kb_scan
            pop hl
            pop de
            pop bc
            pop af
            ei
            reti

            ds 0066h - $, 0FFh
            retn                    ; no NMI source outside Spectrum mode

version_text:
            db "1.0", 0

boot:       im 1
            ld a, PAGING_NORMAL
            out (PORT_PAGING), a
            ld sp, STACK_TOP
            ld hl, SYSTEM_AREA      ; the system area starts out zeroed
            ld de, SYSTEM_AREA + 1
            ld bc, SYSTEM_END - SYSTEM_AREA - 1
            ld (hl), 0
            ldir
            ld a, 0FFh
            ld (kb_repeat_key), a
            call ram_test
            call video_init
            call cls
            call find_cards
            call ext_check
            call start_screen
            ei
            ; fall through to the command line

; The command line: read a line, run it, again. Commands end with RET or by jumping back here;
; so do programs, which may have left the paging, the picture or a tone as they liked.
warm_start: ld sp, STACK_TOP
            ld a, PAGING_NORMAL
            out (PORT_PAGING), a
            xor a
            out (PORT_TONE_HI), a
            ld (video_mode), a      ; amplitude 0, and video_init sets the mode
            call video_init
            ei
prompt:     ld a, (cur_col)
            or a
            call nz, new_line
            ld a, '>'
            call put_char
            ld a, ' '
            call put_char
            call read_line
            call run_command
            jr prompt

; Main RAM: each 16 KB block is tested where it can be paged in; RAM_U0 only appears in page 0,
; so that test runs from a copy in the system area. Video RAM is not counted here.
ram_test:   ld hl, 0
            ld (ram_kb), hl
            ld hl, ram_u0_code
            ld de, ram_routine
            ld bc, ram_u0_end - ram_u0_code
            ldir
            call ram_routine        ; RAM_U0 in page 0
            call count_block
            ld hl, 4F00h            ; RAM_U1 in page 1 (above the system area's variables)
            call probe
            call count_block
            ld a, PAGING_U2_HIGH    ; RAM_U2 in page 2
            out (PORT_PAGING), a
            ld hl, 8000h
            call probe
            ld a, PAGING_NORMAL
            out (PORT_PAGING), a
            call count_block
            ld hl, 0C000h           ; RAM_U3 in page 3
            call probe
            ; fall through

; Adds 16 KB to ram_kb when Z is set.
count_block:
            ret nz
            ld hl, (ram_kb)
            ld de, 16
            add hl, de
            ld (ram_kb), hl
            ret

; Z when the byte at HL keeps two complementary patterns; the byte is restored.
probe:      ld b, (hl)
            ld (hl), 55h
            ld a, (hl)
            cp 55h
            jr nz, probe_done
            ld (hl), 0AAh
            ld a, (hl)
            cp 0AAh
probe_done: ld (hl), b
            ret

; Copied to ram_routine and run there: pages RAM_U0 in for the probe and the ROM back.
ram_u0_code:
            ld a, PAGING_U0_LOW
            out (PORT_PAGING), a
            ld hl, 0100h
            ld b, (hl)
            ld (hl), 55h
            ld a, (hl)
            xor 55h
            ld c, a
            ld (hl), 0AAh
            ld a, (hl)
            xor 0AAh
            or c
            ld (hl), b
            ld c, a
            ld a, PAGING_NORMAL
            out (PORT_PAGING), a
            ld a, c
            or a
            ret
ram_u0_end:

; The cards: the SD interface reports itself in port 5Ah (its slot's two bits read 2); a
; GameCard answers 9Fh or 1Fh from its identification register, where an empty slot reads 0.
find_cards: ld a, 0FFh
            ld (sd_slot), a
            ld (gc_slot), a
            xor a
            ld (sd_port), a
            ld (gc_port), a
            in a, (PORT_CARDS)
            ld e, a
            ld b, 0                 ; slot
fc_slot:    ld a, e
            and 3
            cp 2
            jr nz, fc_gamecard
            ld a, (sd_slot)
            inc a
            jr nz, fc_next          ; the first SD interface wins
            ld a, b
            ld (sd_slot), a
            call slot_base
            ld (sd_port), a
            jr fc_next
fc_gamecard:
            ld a, (gc_slot)
            inc a
            jr nz, fc_next
            call slot_base
            add a, GC_ID
            ld c, a
            in a, (c)
            and 7Fh
            cp 1Fh
            jr nz, fc_next
            ld a, b
            ld (gc_slot), a
            call slot_base
            add a, GC_PS2
            ld (gc_port), a
fc_next:    srl e
            srl e
            inc b
            ld a, b
            cp 4
            jr nz, fc_slot
            ret

; A = the first port of slot B.
slot_base:  ld a, b
            add a, a
            add a, a
            add a, a
            add a, a
            add a, SLOT_PORTS
            ret

; The extension ROM carries the signature "VKX1" at E000h, then the address of its name and of
; the help text.
ext_check:  ld hl, EXT_ROM
            ld de, text_buf
            ld bc, 8
            call ext_copy
            ld hl, text_buf
            ld de, ext_signature
            ld b, 4
ec_loop:    ld a, (de)
            cp (hl)
            ret nz
            inc hl
            inc de
            djnz ec_loop
            ld a, 1
            ld (ext_present), a
            ld hl, (text_buf + 4)
            ld (ext_name), hl
            ld hl, (text_buf + 6)
            ld (ext_help), hl
            ret

ext_signature:
            db "VKX1"

; Copies BC bytes from HL in the extension ROM to DE, paging page 3 over for the copy.
ext_copy:   ld a, PAGING_EXT
            out (PORT_PAGING), a
            ldir
            ld a, PAGING_NORMAL
            out (PORT_PAGING), a
            ret

; Prints the NUL-terminated text at HL of the extension ROM, copied out a piece of up to 511
; bytes at a time (the print runs with the normal paging).
ext_print:  push hl
            ld de, text_buf
            ld bc, 511
            call ext_copy
            xor a
            ld (de), a
            ld hl, text_buf
            call print
            pop hl
            ld bc, 511
            add hl, bc
            push hl
            ld hl, text_buf         ; done when the piece held the text's NUL
            xor a
            ld bc, 511
            cpir
            pop hl
            ret z
            jr ext_print

start_screen:
            ld hl, msg_title
            call print
            ld hl, version_text
            call print
            ld hl, msg_ram
            call print
            ld hl, (ram_kb)
            call print_dec16
            ld hl, msg_ram_video
            call print
            ld hl, msg_sd
            call print
            ld a, (sd_slot)
            call print_slot
            ld hl, msg_gamecard
            call print
            ld a, (gc_slot)
            call print_slot
            ld hl, msg_ext
            call print
            ld a, (ext_present)
            or a
            ld hl, msg_none
            jr z, ss_ext
            ld hl, (ext_name)
            ld de, text_buf + 32
            ld bc, 32
            call ext_copy
            xor a
            ld (text_buf + 63), a
            ld hl, text_buf + 32
ss_ext:     call print
            ld hl, msg_help_hint
            jp print

; Prints "n. slot" for slot A, or "nincs" for 0FFh, and a new line.
print_slot: cp 0FFh
            ld hl, msg_none
            jr z, ps_text
            add a, '0'
            call put_char
            ld hl, msg_slot
ps_text:    call print
            jp new_line

            include "sys/video.inc"
            include "sys/console.inc"
            include "sys/keyboard.inc"
            include "sys/editor.inc"
            include "sys/numbers.inc"
            include "sys/commands.inc"
            include "sys/modes.inc"
            include "sys/keys_view.inc"
            include "sys/sd_card.inc"
            include "sys/fat.inc"
            include "sys/sd_commands.inc"
            include "sys/ps2.inc"
            include "sys/mouse.inc"
            include "sys/messages.inc"
            include "sys/keymap.inc"
font:
            include "sys/font.inc"

            ds 4000h - $, 0FFh      ; the image fills the system ROM exactly
