// The field lists of the guest state's parts: every member of every part is in its part's list
// (counted against the members the compiler sees, so a field added to a part and not to its list
// fails here), each list names distinct members, the comparison names the first differing field by
// its path, and a copy of a guest state carries every field the lists compare but none of the host
// resources.
#include "core/guest_state.h"
#include "core/machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vokrel {
namespace {

// Converts to any member type: T{AnyMember{}, ...} compiles for as many as T has members (its
// public bases first), so the largest such count is the number of T's members.
struct AnyMember {
    template <class T> operator T() const; // only ever named, never called
};

template <class T, class... A> constexpr size_t MemberCount() {
    if constexpr (requires { T{A{}..., AnyMember{}}; }) {
        return MemberCount<T, A..., AnyMember>();
    } else {
        return sizeof...(A);
    }
}

// What a part's list names: how many entries, and where each lies in the part.
struct ListedMembers {
    const void* base = nullptr;
    size_t size = 0;
    std::vector<std::pair<std::string, size_t>> entries; // name, offset

    template <class T> void operator()(const char* name, const T& field) { Add(name, field); }
    template <class T> void Loaded(const char* name, const T& field) { Add(name, field); }
    template <class T> void Derived(const char* name, const T& field) { Add(name, field); }
    template <class T> void Host(const char* name, const T& field) { Add(name, field); }

    template <class T> void Add(const char* name, const T& field) {
        const auto at = reinterpret_cast<const char*>(&field) - static_cast<const char*>(base);
        entries.emplace_back(name, size_t(at));
    }
};

struct PartCase {
    const char* name;
    size_t members;
    std::function<ListedMembers()> list;
};

void PrintTo(const PartCase& c, std::ostream* out) {
    *out << c.name;
}

template <fields::Listed T> PartCase Part(const char* name) {
    return {name, MemberCount<T>(), [] {
                auto part = std::make_unique<T>();
                ListedMembers listed{part.get(), sizeof(T), {}};
                T::Fields(listed, *part);
                return listed;
            }};
}

class StateList : public testing::TestWithParam<PartCase> {};

TEST_P(StateList, NamesEveryMemberOfItsPartOnce) {
    const PartCase& c = GetParam();
    const ListedMembers listed = c.list();
    EXPECT_EQ(listed.entries.size(), c.members) << "a member of " << c.name << " is missing from its list";
    std::set<std::string> names;
    std::set<size_t> offsets;
    for (const auto& [name, offset] : listed.entries) {
        EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
        EXPECT_TRUE(offsets.insert(offset).second) << name << " is a member listed already";
        EXPECT_LT(offset, listed.size) << name << " lies outside the part";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, StateList,
                         testing::Values(Part<Z80State>("Z80State"), Part<CrtcState>("CrtcState"),
                                         Part<DisplayState>("DisplayState"), Part<SoundState>("SoundState"),
                                         Part<SdCard>("SdCard"), Part<SdInterface>("SdInterface"),
                                         Part<SoundChip>("SoundChip"), Part<GameCard>("GameCard"),
                                         Part<MouseState>("MouseState"), Part<GuestState>("GuestState")),
                         [](const testing::TestParamInfo<PartCase>& info) {
                             return std::string(info.param.name);
                         });

// A field changed in a copy of a guest state, and the path the comparison names.
struct Change {
    const char* path;
    std::function<void(GuestState&)> change;
};

TEST(StateList, TheFirstDifferenceIsNamedByItsPath) {
    auto machine = std::make_unique<Machine>();
    const GuestState& original = *machine;
    const Change changes[] = {
        {"cpu.PC: 0 / 4660", [](GuestState& g) { g.cpu.PC = 0x1234; }},
        {"MainRam[513]: 0 / 7", [](GuestState& g) { g.MainRam[513] = 7; }},
        {"KeyboardMatrix[3]: 255 / 254", [](GuestState& g) { g.KeyboardMatrix[3] = 0xFE; }},
        {"InterruptLevel: 0 / 1", [](GuestState& g) { g.InterruptLevel = true; }},
        {"crtc.SinceHSync: 0 / 3", [](GuestState& g) { g.crtc.SinceHSync = 3; }},
        {"display.FrameBuffer[5]: 0 / 9", [](GuestState& g) { (*g.display.FrameBuffer)[5] = 9; }},
        {"sound.TonePhase: 0 / 4", [](GuestState& g) { g.sound.TonePhase = 4; }},
        {"sd.cards[1].readOffset: 0 / 12", [](GuestState& g) { g.sd.cards[1].readOffset = 12; }},
        {"sd.cards[0].sourcePath: \"\" / \"x.img\"",
         [](GuestState& g) { g.sd.cards[0].sourcePath = "x.img"; }},
        {"gameCard.chip.noiseToggle: 0 / 1", [](GuestState& g) { g.gameCard.chip.noiseToggle = 1; }},
        {"mouse.sendPending: 0 / 1", [](GuestState& g) { g.mouse.sendPending = true; }},
        {"mouse.lastX: 0 / -2", [](GuestState& g) { g.mouse.lastX = -2; }},
    };
    for (const Change& c : changes) {
        auto copy = std::make_unique<GuestState>(original);
        EXPECT_EQ(FirstDifference(original, *copy), "") << "a copy is equal";
        c.change(*copy);
        EXPECT_EQ(FirstDifference(original, *copy), c.path);
        EXPECT_FALSE(FieldsEqual(original, *copy));
    }
}

TEST(StateList, WhatIsWorkedOutAfreshOrBelongsToTheHostIsNoDifference) {
    auto machine = std::make_unique<Machine>();
    auto copy = std::make_unique<GuestState>(*machine);
    copy->crtc.SegmentLeft = 40;
    copy->crtc.SkipDrawing = true;
    copy->gameCard.chip.output = 12;
    copy->sound.BufferIndex = 3;
    EXPECT_EQ(FirstDifference<GuestState>(*machine, *copy), "");
}

TEST(StateList, ACopyOverAMachineLeavesItsHostResourcesWithIt) {
    auto a = std::make_unique<Machine>();
    auto b = std::make_unique<Machine>();
    a->sd.savedStores.push_back({0, "mine.img", SdSocketImage});
    a->sound.BufferIndex = 2;
    a->sd.cards[0].backing.size = 512;
    b->cpu.PC = 0x4321;
    b->sd.cards[0].sourcePath = "theirs.img";
    static_cast<GuestState&>(*a) = *b;
    EXPECT_EQ(FirstDifference<GuestState>(*a, *b), "");
    EXPECT_EQ(a->sd.savedStores.size(), 1u);
    EXPECT_EQ(a->sound.BufferIndex, 2);
    EXPECT_EQ(a->sd.cards[0].backing.size, 512u);
    EXPECT_NE(a->display.FrameBuffer.get(), b->display.FrameBuffer.get())
        << "the picture is copied, not shared";
}

} // namespace
} // namespace vokrel
