// The notes an action leaves in the title: numbers grouped as Hungarian writes them, what a tape
// load brought (loaded on the emulation thread as the desktop asks for it), and why a file could
// not be written.
#include "core/emulation.h"
#include "core/image_loader.h"
#include "core/machine.h"
#include "core/status_notes.h"
#include "platform/headless/headless_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vokrel {
namespace {

TEST(StatusNotes, NumbersAreGroupedByThrees) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1 000"}, {12345, "12 345"}, {58897, "58 897"}, {1234567, "1 234 567"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(GroupedNumber(value), text);
}

TEST(StatusNotes, TapeLoadsSayWhatTheyBrought) {
    test::TempDir dir;
    HeadlessHost host(false);
    auto owner = std::make_unique<Machine>();
    Machine& m = *owner;
    m.platform.host = &host;
    struct {
        const char* name;
        size_t size; // bytes of the file, header included
        const char* note;
    } cases[] = {
        {"game.cas", 144 + 12345, "Betöltve: game.cas, 12 345 bájt"},
        {"one.cas", 145, "Betöltve: one.cas, 1 bájt"},
        {"big.cas", 144 + 60000, "Betöltve: big.cas, 58 897 bájt"},
        {"header.cas", 144, "header.cas üres"},
        {"empty.cas", 0, "empty.cas üres"},
    };
    for (const auto& c : cases) {
        dir.Write(c.name, std::string(c.size, 'x'));
        host.ClearMessages();
        RequestTapeLoad(m, dir / c.name);
        TakeHandOvers(m); // the emulation thread's next pass
        EXPECT_EQ(host.Notes(), std::vector<std::string>{c.note});
        EXPECT_TRUE(host.Messages().empty());
    }
    // A file that cannot be opened has its box, and no note besides.
    host.ClearMessages();
    RequestTapeLoad(m, dir / "missing.cas");
    TakeHandOvers(m);
    EXPECT_TRUE(host.Notes().empty());
    EXPECT_EQ(host.Messages().size(), 1u);
}

TEST(StatusNotes, ScreenshotsSayWhereTheyWentOrWhyNot) {
    EXPECT_EQ(ScreenshotNote("/home/u/vokrel/screen.bmp", 0), "Képernyőkép mentve: screen.bmp");
    EXPECT_EQ(ScreenshotNote("/x/screen.bmp", EACCES), "Képernyőkép nem menthető: nincs írási jog");
    EXPECT_EQ(ScreenshotNote("/x/screen.bmp", ENOSPC), "Képernyőkép nem menthető: betelt a lemez");
    EXPECT_EQ(ScreenshotNote("/x/screen.bmp", EROFS), "Képernyőkép nem menthető: a lemez csak olvasható");
    // Anything rarer in the system's words.
    EXPECT_EQ(FileErrorText(EMLINK), std::strerror(EMLINK));
}

} // namespace
} // namespace vokrel
