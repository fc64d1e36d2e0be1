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
// its label at SettingsLabelX before it, a file name's button after it.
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

constexpr int SettingsLabelX = 14, SettingsControlX = 100;
constexpr int SettingsFileWidth = 108, SettingsSlotWidth = 60, SettingsAddressWidth = 44;

constexpr const char* SettingsPageTitles[] = {"Alapgép", "Slot", "Cartridge"};

constexpr SettingsGroup SettingsGroups[] = {
    {0, "Rendszer ROM-ok", 4, 66}, {0, "ZX Spectrum kártya", 74, 50}, {1, "SD illesztő", 4, 68},
    {1, "GameCard", 76, 68},       {2, "Cartridge", 4, 50},           {2, "Párhuzamos port", 58, 68},
};

constexpr SettingsField SettingsFields[] = {
    {0, SettingsFieldKind::File, "SysLowROMfile", "Alsó rendszer ROM:", SettingsControlX, 16,
     SettingsFileWidth},
    {0, SettingsFieldKind::File, "SysHighROMfile", "Felső rendszer ROM:", SettingsControlX, 32,
     SettingsFileWidth},
    {0, SettingsFieldKind::File, "ExtROMfile", "Bővítő ROM:", SettingsControlX, 48, SettingsFileWidth},
    {0, SettingsFieldKind::Check, "SpectrumEmu", "ZX Spectrum kártya beépítve", SettingsLabelX, 86, 200},
    {0, SettingsFieldKind::File, "SpecyROMfile", "Spectrum ROM:", SettingsControlX, 102, SettingsFileWidth},

    {1, SettingsFieldKind::Slot, "SDslotnum", "Slot:", SettingsControlX, 16, SettingsSlotWidth},
    {1, SettingsFieldKind::File, "SDiomemROM", "ROM:", SettingsControlX, 32, SettingsFileWidth},
    {1, SettingsFieldKind::Check, "SDinterfaceV21", "V2.1 illesztő", SettingsLabelX, 50, 80},
    {1, SettingsFieldKind::Check, "SDinterfaceLT", "LT illesztő", 100, 50, 72},
    {1, SettingsFieldKind::Check, "GamerMode", "Gamer mód", 180, 50, 80},
    {1, SettingsFieldKind::Slot, "GameCardSlot", "Slot:", SettingsControlX, 88, SettingsSlotWidth},
    {1, SettingsFieldKind::File, "GameCardROM", "ROM:", SettingsControlX, 104, SettingsFileWidth},
    {1, SettingsFieldKind::Check, "GameCardMode", "GameCard mód", SettingsLabelX, 122, 200},

    {2, SettingsFieldKind::File, "CartROMfile", "Cartridge ROM:", SettingsControlX, 16, SettingsFileWidth},
    {2, SettingsFieldKind::Check, "SDcartridge", "SD illesztő a cartridge helyén", SettingsLabelX, 34, 240},
    {2, SettingsFieldKind::Check, "SDLPT", "Valódi SD cartridge a párhuzamos porton", SettingsLabelX, 70,
     240},
    {2, SettingsFieldKind::Address, "LPT_BaseAddr", "Port báziscíme:", SettingsControlX, 86,
     SettingsAddressWidth},
    {2, SettingsFieldKind::Check, "UseCartMem", "A cartridge memóriája is a valódi kártyán", SettingsLabelX,
     104, 240},
};

// The slot choices: no slot, then slots 0..3.
constexpr const char* SettingsSlotTexts[] = {"nincs", "0. slot", "1. slot", "2. slot", "3. slot"};

// What refuses changes and says that saving went well or not: the dialog's caption.
constexpr const char* SettingsCaption = "Beállítások";

} // namespace vokrel
