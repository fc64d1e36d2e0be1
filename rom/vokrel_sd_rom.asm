; The SD interface board's flash for its slot window (shown at offset 0 of the window). The
; firmware drives the board through its registers alone; the window only names the image.

            org 0
            db "Vokrel SD ROM 1.0", 0
