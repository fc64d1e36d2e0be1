// The settings dialog's three pages as data, without a window system: the desktop's dialog lays
// them out in dialog units, the browser page builds its own dialog from the same texts and keys.
// Each field sets one emu.ini key; each group is the frame around some fields of a page.
#pragma once

namespace vokrel {

enum class SettingsFieldKind {
    File,    // a file name, with its "Tallózás..." button
    Check,   // TRUE or FALSE
    Slot,    // no slot, or one of the four
    Address, // a port address, hexadecimal
};

// Places are dialog units on the page: a check box at (x, y), any other control at (x, y) with
// its label at LabelX before it, a file name's button after it.
struct SettingsField {
    int page; // 0 Alapgép, 1 Slot, 2 Cartridge
    SettingsFieldKind kind;
    const char* key;
    const char* text; // the label, or the check box's own text
    int x, y, width;
};

struct SettingsGroup {
    int page;
    const char* title;
    int y, height; // the fields inside lie between these
};

namespace settings_pages {

constexpr int LabelX = 14, ControlX = 100;
constexpr int FileWidth = 108, SlotWidth = 60, AddressWidth = 44;

constexpr const char* PageTitles[] = {"Alapgép", "Slot", "Cartridge"};

// clang-format off
constexpr SettingsGroup Groups[] = {
    {0, "Rendszer ROM-ok",    4, 66},
    {0, "ZX Spectrum kártya", 74, 50},
    {1, "SD illesztő",        4, 68},
    {1, "GameCard",           76, 68},
    {2, "Cartridge",          4, 50},
    {2, "Párhuzamos port",    58, 68},
};

using enum SettingsFieldKind;

constexpr SettingsField Fields[] = {
    {0, File,    "SysLowROMfile",  "Alsó rendszer ROM:",                        ControlX, 16,  FileWidth},
    {0, File,    "SysHighROMfile", "Felső rendszer ROM:",                       ControlX, 32,  FileWidth},
    {0, File,    "ExtROMfile",     "Bővítő ROM:",                               ControlX, 48,  FileWidth},
    {0, Check,   "SpectrumEmu",    "ZX Spectrum kártya beépítve",               LabelX,   86,  200},
    {0, File,    "SpecyROMfile",   "Spectrum ROM:",                             ControlX, 102, FileWidth},

    {1, Slot,    "SDslotnum",      "Slot:",                                     ControlX, 16,  SlotWidth},
    {1, File,    "SDiomemROM",     "ROM:",                                      ControlX, 32,  FileWidth},
    {1, Check,   "SDinterfaceV21", "V2.1 illesztő",                             LabelX,   50,  80},
    {1, Check,   "SDinterfaceLT",  "LT illesztő",                               100,      50,  72},
    {1, Check,   "GamerMode",      "Gamer mód",                                 180,      50,  80},
    {1, Slot,    "GameCardSlot",   "Slot:",                                     ControlX, 88,  SlotWidth},
    {1, File,    "GameCardROM",    "ROM:",                                      ControlX, 104, FileWidth},
    {1, Check,   "GameCardMode",   "GameCard mód",                              LabelX,   122, 200},

    {2, File,    "CartROMfile",    "Cartridge ROM:",                            ControlX, 16,  FileWidth},
    {2, Check,   "SDcartridge",    "SD illesztő a cartridge helyén",            LabelX,   34,  240},
    {2, Check,   "SDLPT",          "Valódi SD cartridge a párhuzamos porton",   LabelX,   70,  240},
    {2, Address, "LPT_BaseAddr",   "Port báziscíme:",                           ControlX, 86,  AddressWidth},
    {2, Check,   "UseCartMem",     "A cartridge memóriája is a valódi kártyán", LabelX,   104, 240},
};
// clang-format on

// The slot choices: no slot, then slots 0..3.
constexpr const char* SlotTexts[] = {"nincs", "0. slot", "1. slot", "2. slot", "3. slot"};

// The dialog's caption, and that of its boxes (a refusal, how saving went).
constexpr const char* Caption = "Beállítások";

} // namespace settings_pages

} // namespace vokrel
