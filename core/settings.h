// The machine's settings: one variable per emu.ini key, named by its key, with the start values
// LoadConfig gives them. The table that binds keys to these variables, and the emu.ini reader and
// writer, live in settings_file.h.
#pragma once

#include <cstdint>
#include <string>

namespace vokrel {

// Longest texts the settings hold; longer values read from a file are cut to these lengths.
constexpr size_t SettingTextLimit = 63;
constexpr size_t SettingImagePathLimit = 515; // SDImage0, SDImage1

struct Settings {
    std::string SysLowROMfile = "rom12_1.bin";
    std::string SysHighROMfile = "rom12_2.bin";
    std::string ExtROMfile = "rom12_3.bin";
    std::string CartROMfile;
    std::string SDiomemROM;
    int32_t SDslotnum = -1; // slot 0..3 of the SD interface; anything else: not fitted
    bool SDcartridge = false;
    bool SDinterfaceV21 = false;
    bool SDinterfaceLT = false;
    bool GamerMode = false;
    bool SDLPT = false;
    int32_t LPT_BaseAddr = 0x378;
    bool UseCartMem = false;
    bool SpectrumEmu = false;
    std::string SpecyROMfile;
    int32_t SDState0 = 0; // socket settings: start values come from the program entry
    int32_t SDState1 = 0;
    std::string SDImage0;
    std::string SDImage1;
    int32_t GameCardSlot = -1; // slot 0..3 of the GameCard; anything else: not fitted
    std::string GameCardROM;
    bool GameCardMode = true;
    int32_t KeyboardMode = 0; // host keys: 0 by the characters they type, 1 by their places (host_keyboard.h)
    // The desktop window: the picture at 1, 2 or 3 times its size, and in full screen only at
    // whole-number multiples (sharp, even pixels) rather than as large as fits.
    int32_t WindowScale = 1;
    bool FullScreenIntegerScale = false;
};

// True for a slot setting that names one of the four expansion slots.
constexpr bool SlotFitted(int32_t slot) {
    return slot >= 0 && slot <= 3;
}

} // namespace vokrel
