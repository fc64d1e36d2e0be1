"""The firmware's console read back from a picture of the canvas, with the firmware's own font
(vokrel-font.bin, made by the build): the same reading the firmware end-to-end tests do on the
headless runner's screenshot."""

# Where the console's picture lies in the 592 x 512 frame: five border characters on the left,
# from the second visible line; every picture line fills two rows.
PICTURE_LEFT = 40
PICTURE_TOP = 2
FRAME_WIDTH = 592
FRAME_HEIGHT = 512
COLUMNS = 64
ROWS = 32
INK = (255, 255, 255)  # the console's colour 15
ASCII_GLYPHS = 96
UNKNOWN = "\u25a1"

# The Hungarian letters by their code page 1250 codes.
HUNGARIAN = {0xE1: "á", 0xE9: "é", 0xED: "í", 0xF3: "ó", 0xF6: "ö", 0xF5: "ő", 0xFA: "ú", 0xFC: "ü",
             0xFB: "ű", 0xC1: "Á", 0xC9: "É", 0xCD: "Í", 0xD3: "Ó", 0xD6: "Ö", 0xD5: "Ő", 0xDA: "Ú",
             0xDC: "Ü", 0xDB: "Ű"}


class Font:
    def __init__(self, path):
        data = open(path, "rb").read()
        count = ASCII_GLYPHS + len(HUNGARIAN)
        if len(data) != count * 8 + len(HUNGARIAN):
            raise ValueError("%s has %d bytes" % (path, len(data)))
        self.glyphs = {}
        for i in range(count):
            glyph = data[i * 8:i * 8 + 8]
            if i < ASCII_GLYPHS:
                text = chr(0x20 + i)
            else:
                text = HUNGARIAN.get(data[count * 8 + i - ASCII_GLYPHS], UNKNOWN)
            self.glyphs.setdefault(glyph, text)
            # A cell under the cursor is shown inverted.
            self.glyphs.setdefault(bytes(b ^ 0xFF for b in glyph), text)

    def decode(self, cell, lines):
        if lines == 8:
            return self.glyphs.get(cell, UNKNOWN)
        for glyph, text in self.glyphs.items():
            if glyph[:lines] == cell[:lines]:
                return text
        return UNKNOWN


def text_from_rgba(font, rgba):
    """The 32 rows of the console in a 592 x 512 RGBA picture, trailing blanks removed."""
    rows = []
    for row in range(ROWS):
        text = ""
        for column in range(COLUMNS):
            cell = bytearray(8)
            lines = 0
            for k in range(8):
                y = PICTURE_TOP + 2 * (row * 8 + k)
                if y >= FRAME_HEIGHT:
                    break  # the last picture line lies below the frame
                lines += 1
                for bit in range(8):
                    i = (y * FRAME_WIDTH + PICTURE_LEFT + column * 8 + bit) * 4
                    if tuple(rgba[i:i + 3]) == INK:
                        cell[k] |= 0x80 >> bit
            text += font.decode(bytes(cell), lines)
        rows.append(text.rstrip(" "))
    return rows
