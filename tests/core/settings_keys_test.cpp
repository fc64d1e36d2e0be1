// Writing a few settings into emu.ini and keeping the rest: the window's size goes in without
// losing a comment, an include, an unknown key or a setting that is not saved.
#include "core/machine.h"
#include "core/settings_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>

namespace vokrel {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingKeys, OnlyTheirLinesChange) {
    test::TempDir dir;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.StartDirectory = dir.str();
    m.settings.WindowScale = 2;
    m.settings.FullScreenIntegerScale = true;
    const std::string_view both[] = {"WindowScale", "FullScreenIntegerScale"};
    const std::string_view scale[] = {"WindowScale"};
    struct {
        const char* name;
        std::string before; // "" for no file at all
        std::span<const std::string_view> keys;
        std::string after;
    } cases[] = {
        {"no file yet", "", both, "WindowScale = 2\r\nFullScreenIntegerScale = TRUE\r\n"},
        {"every other line stays byte for byte, the first line of the key is replaced in place",
         "; comment\nSDslotnum = 1\r\nWindowScale = 1\r\nIncludeConfig = hw.ini\r\nMystery = 7\n"
         "WindowScale\t= 3\r\n  indented = x\r\nno equals sign\r\n",
         scale,
         "; comment\nSDslotnum = 1\r\nWindowScale = 2\r\nIncludeConfig = hw.ini\r\nMystery = 7\n"
         "  indented = x\r\nno equals sign\r\n"},
        {"a key not there yet is added at the end, after a last line without its line end",
         "GameCardSlot = 2\r\nSDImage0 = card.img", both,
         "GameCardSlot = 2\r\nSDImage0 = card.img\r\nWindowScale = 2\r\nFullScreenIntegerScale = TRUE\r\n"},
        {"a word that only starts like the key is another key", "WindowScaleOld = 5\r\n", scale,
         "WindowScaleOld = 5\r\nWindowScale = 2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "emu.ini");
        if (!c.before.empty()) dir.Write("emu.ini", c.before);
        ASSERT_TRUE(WriteSettingKeys(m, c.keys));
        EXPECT_EQ(Contents(dir / "emu.ini"), c.after);
        EXPECT_FALSE(std::filesystem::exists(dir / "emu.ini.part"));
    }
}

TEST(SettingKeys, WhatCannotBeReadOrWrittenIsLeftAlone) {
    test::TempDir dir;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.StartDirectory = dir.str();
    const std::string_view keys[] = {"WindowScale"};
    std::filesystem::create_directory(dir / "emu.ini");
    EXPECT_FALSE(WriteSettingKeys(m, keys)) << "a directory is no settings file";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "emu.ini"));
    m.StartDirectory = dir / "missing";
    EXPECT_FALSE(WriteSettingKeys(m, keys)) << "no folder to write into";
}

// The window's settings are read like any other and left out of the Part's saved set, so the
// settings dialog's file keeps its eight lines for the defaults.
TEST(SettingKeys, WindowSettingsReadBack) {
    test::TempDir dir;
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.StartDirectory = dir.str();
    dir.Write("emu.ini", "WindowScale = 3\r\nFullScreenIntegerScale = TRUE\r\n");
    ASSERT_TRUE(LoadConfig(m));
    EXPECT_EQ(m.settings.WindowScale, 3);
    EXPECT_TRUE(m.settings.FullScreenIntegerScale);
    dir.Write("emu.ini", "");
    ASSERT_TRUE(LoadConfig(m));
    EXPECT_EQ(m.settings.WindowScale, 1);
    EXPECT_FALSE(m.settings.FullScreenIntegerScale);
}

} // namespace
} // namespace vokrel
