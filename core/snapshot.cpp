#include "core/snapshot.h"

#include "cards/sd_card.h"
#include "cards/sd_interface.h"
#include "core/device_time.h"
#include "core/machine.h"
#include "core/snapshot_state.h"
#include "platform/host.h"
#include "platform/linux/regular_file.h"
#include "platform/utf8.h"
#include "video/display.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vokrel {

namespace {

using snapshot::Reader;
using snapshot::Writer;

constexpr char Magic[8] = {'V', 'O', 'K', 'R', 'S', 'N', 'A', 'P'};
// A section's header: its tag, its version (from format 2 on), its length and its CRC.
constexpr size_t SectionHeaderSize(uint32_t format) {
    return format == 1 ? 12 : 16;
}
// The configuration section's layout.
constexpr uint32_t ConfVersion = 1;
constexpr size_t FileLimit = 16u << 20; // far above any snapshot; a bigger file is not one

uint32_t Crc32(std::span<const uint8_t> bytes) {
    return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
}

// --- The hardware a snapshot belongs to -------------------------------------------------------

struct RomImage {
    std::string setting; // the emu.ini key that names it
    std::string file;
    uint32_t size = 0;
    uint32_t crc = 0;
};

struct Hardware {
    int32_t SDslotnum = -1;
    int32_t GameCardSlot = -1;
    bool SpectrumEmu = false;
    bool SDcartridge = false;
    bool SDinterfaceV21 = false;
    bool SDinterfaceLT = false;
    bool GamerMode = false;
    bool GameCardMode = false;
    bool UseCartMem = false;
    std::vector<RomImage> roms;
};

RomImage Rom(const char* setting, const std::string& file, std::span<const uint8_t> image) {
    return {setting, file, uint32_t(image.size()), Crc32(image)};
}

// The machine's hardware as it runs now: the ROM images as they were loaded at the last reset.
Hardware HardwareOf(const Machine& m) {
    const Settings& s = m.settings;
    Hardware h;
    h.SDslotnum = SlotFitted(s.SDslotnum) ? s.SDslotnum : -1;
    h.GameCardSlot = SlotFitted(s.GameCardSlot) ? s.GameCardSlot : -1;
    h.SpectrumEmu = s.SpectrumEmu;
    h.SDcartridge = s.SDcartridge;
    h.SDinterfaceV21 = s.SDinterfaceV21;
    h.SDinterfaceLT = s.SDinterfaceLT;
    h.GamerMode = s.GamerMode;
    h.GameCardMode = s.GameCardMode;
    h.UseCartMem = s.UseCartMem;
    const std::span<const uint8_t> sys(m.SysRom);
    h.roms.push_back(Rom("SysLowROMfile", s.SysLowROMfile, sys.first(0x2000)));
    h.roms.push_back(Rom("SysHighROMfile", s.SysHighROMfile, sys.last(0x2000)));
    h.roms.push_back(Rom("ExtROMfile", s.ExtROMfile, m.ExtRom));
    h.roms.push_back(Rom("CartROMfile", s.CartROMfile, m.CartRom));
    if (h.SDslotnum >= 0 || h.SDcartridge) h.roms.push_back(Rom("SDiomemROM", s.SDiomemROM, m.sd.flash));
    if (h.SpectrumEmu) h.roms.push_back(Rom("SpecyROMfile", s.SpecyROMfile, m.SpectrumRom));
    if (h.GameCardSlot >= 0) h.roms.push_back(Rom("GameCardROM", s.GameCardROM, m.gameCard.rom));
    return h;
}

template <class A> void Visit(A& a, Hardware& h) {
    a(h.SDslotnum);
    a(h.GameCardSlot);
    for (bool* b : {&h.SpectrumEmu, &h.SDcartridge, &h.SDinterfaceV21, &h.SDinterfaceLT, &h.GamerMode,
                    &h.GameCardMode, &h.UseCartMem})
        a(*b);
    uint32_t count = uint32_t(h.roms.size());
    a(count);
    a.Require(count <= 16);
    if constexpr (A::Loading) h.roms.resize(a.Ok() ? count : 0);
    for (RomImage& rom : h.roms) {
        a.Text(rom.setting);
        a.Text(rom.file);
        a(rom.size);
        a(rom.crc);
    }
}

std::string SlotText(int32_t slot) {
    return slot < 0 ? "nincs" : std::to_string(slot);
}
std::string FlagText(bool flag) {
    return flag ? "TRUE" : "FALSE";
}

// Why a snapshot of hardware `saved` cannot go into a machine of hardware `now`; empty when it can.
std::string Difference(const Hardware& saved, const Hardware& now) {
    const auto differs = [](const char* key, const std::string& then, const std::string& today) {
        return "A pillanatkép más hardverrel készült: " + std::string(key) + " = " + then + " (most " +
               today + ").";
    };
    if (saved.SDslotnum != now.SDslotnum)
        return differs("SDslotnum", SlotText(saved.SDslotnum), SlotText(now.SDslotnum));
    if (saved.GameCardSlot != now.GameCardSlot)
        return differs("GameCardSlot", SlotText(saved.GameCardSlot), SlotText(now.GameCardSlot));
    const std::pair<const char*, std::pair<bool, bool>> flags[] = {
        {"SpectrumEmu", {saved.SpectrumEmu, now.SpectrumEmu}},
        {"SDcartridge", {saved.SDcartridge, now.SDcartridge}},
        {"SDinterfaceV21", {saved.SDinterfaceV21, now.SDinterfaceV21}},
        {"SDinterfaceLT", {saved.SDinterfaceLT, now.SDinterfaceLT}},
        {"GamerMode", {saved.GamerMode, now.GamerMode}},
        {"GameCardMode", {saved.GameCardMode, now.GameCardMode}},
        {"UseCartMem", {saved.UseCartMem, now.UseCartMem}},
    };
    for (const auto& [key, values] : flags) {
        if (values.first != values.second)
            return differs(key, FlagText(values.first), FlagText(values.second));
    }
    for (const RomImage& rom : saved.roms) {
        const RomImage* current = nullptr;
        for (const RomImage& r : now.roms) {
            if (r.setting == rom.setting) current = &r;
        }
        if (current == nullptr || current->size != rom.size || current->crc != rom.crc)
            return "A pillanatkép más ROM-mal készült: " + rom.setting + " (" + rom.file + ").";
    }
    return {};
}

// --- Sections -------------------------------------------------------------------------------

void AppendSection(std::vector<uint8_t>& file, const char* tag, uint32_t version,
                   const std::vector<uint8_t>& payload) {
    Writer header;
    header.Bytes(reinterpret_cast<const uint8_t*>(tag), 4);
    header(version);
    header(uint32_t(payload.size()));
    header(Crc32(payload));
    file.insert(file.end(), header.bytes.begin(), header.bytes.end());
    file.insert(file.end(), payload.begin(), payload.end());
}

const char* const Damaged = "A fájl nem Vokrel pillanatkép, vagy megsérült.";

struct SectionBytes {
    uint32_t version = 1;
    std::span<const uint8_t> bytes;
};
using SectionMap = std::map<std::string, SectionBytes>;

std::string Newer(const std::string& what, uint32_t version, uint32_t known) {
    return "A pillanatkép a Vokrel egy újabb változatával készült (" + what + std::to_string(version) +
           ". formátum); ez a változat legfeljebb a " + std::to_string(known) + ". formátumot olvassa.";
}

// Splits the file into its sections and checks their CRCs: every section the format has, each
// once, and nothing else, none in a layout newer than this program knows. Format 1 had no part
// versions: each of its parts is in its first layout.
bool SplitSections(std::span<const uint8_t> bytes, SectionMap& sections, std::string& error) {
    Reader header(bytes);
    std::array<uint8_t, 8> magic{};
    header.Bytes(magic);
    uint32_t version = 0;
    header(version);
    if (!header.Ok() || std::memcmp(magic.data(), Magic, sizeof Magic) != 0 || version == 0) {
        error = Damaged;
        return false;
    }
    if (version > SnapshotFormatVersion) {
        error = Newer("", version, SnapshotFormatVersion);
        return false;
    }
    const size_t headerSize = SectionHeaderSize(version);
    size_t at = sizeof Magic + 4;
    while (at < bytes.size()) {
        Reader section(bytes.subspan(at));
        std::array<uint8_t, 4> tag{};
        uint32_t partVersion = 1, length = 0, crc = 0;
        section.Bytes(tag);
        if (version > 1) section(partVersion);
        section(length);
        section(crc);
        if (!section.Ok() || length > bytes.size() - at - headerSize || partVersion == 0) {
            error = Damaged;
            return false;
        }
        const auto payload = bytes.subspan(at + headerSize, length);
        const std::string name(tag.begin(), tag.end());
        if (Crc32(payload) != crc || !sections.emplace(name, SectionBytes{partVersion, payload}).second) {
            error = Damaged;
            return false;
        }
        at += headerSize + length;
    }
    bool complete = sections.count("CONF") == 1 && sections.size() == snapshot::MachineSections().size() + 1;
    for (const snapshot::Section& s : snapshot::MachineSections())
        complete = complete && sections.count(s.tag) == 1;
    if (!complete) {
        error = Damaged;
        return false;
    }
    if (sections.at("CONF").version > ConfVersion) {
        error = Newer("CONF ", sections.at("CONF").version, ConfVersion);
        return false;
    }
    for (const snapshot::Section& s : snapshot::MachineSections()) {
        if (sections.at(s.tag).version > s.version) {
            error = Newer(std::string(s.tag) + " ", sections.at(s.tag).version, s.version);
            return false;
        }
    }
    return true;
}

// Reads every machine section into `m`; true when each was read whole and every value made sense.
bool ReadSections(Machine& m, const SectionMap& sections) {
    for (const snapshot::Section& s : snapshot::MachineSections()) {
        const SectionBytes& section = sections.at(s.tag);
        Reader reader(section.bytes);
        s.load(reader, m, section.version);
        if (!reader.Ok() || !reader.AtEnd()) return false;
    }
    return true;
}

// Whether the user chose the store `then` for its socket: the socket settings name it, the socket
// holds it, or it held it when this machine saved a snapshot.
bool ChosenStore(const Machine& m, const SdStore& then) {
    const Settings& s = m.settings;
    const SdCard& now = m.sd.cards[size_t(then.socket)];
    const bool named = then.socket == 0 ? s.SDState0 == then.type && s.SDImage0 == then.path
                                        : s.SDState1 == then.type && s.SDImage1 == then.path;
    const bool held = now.attached && now.sourceType == then.type && now.sourcePath == then.path;
    const auto& saved = m.sd.savedStores;
    return named || held || std::find(saved.begin(), saved.end(), then) != saved.end();
}

} // namespace

bool MakeSnapshot(Machine& m, std::vector<uint8_t>& bytes, std::string& error) {
    if (m.settings.SDLPT) {
        error = "Valódi (párhuzamos portra kötött) SD illesztővel futó gépről nem készíthető pillanatkép.";
        return false;
    }
    for (size_t i = 0; i < m.sd.cards.size(); ++i) {
        const SdCard& card = m.sd.cards[i];
        const SdStore store{int32_t(i), card.sourcePath, card.sourceType};
        auto& saved = m.sd.savedStores;
        if (card.attached && card.sourceType != SdSocketEmpty &&
            std::find(saved.begin(), saved.end(), store) == saved.end())
            saved.push_back(store);
    }
    CatchUpDevices(m); // the devices are saved as they are at this moment
    bytes.assign(Magic, Magic + sizeof Magic);
    Writer version;
    version(SnapshotFormatVersion);
    bytes.insert(bytes.end(), version.bytes.begin(), version.bytes.end());
    Writer conf;
    Hardware hardware = HardwareOf(m);
    Visit(conf, hardware);
    AppendSection(bytes, "CONF", ConfVersion, conf.bytes);
    for (const snapshot::Section& s : snapshot::MachineSections()) {
        Writer part;
        s.save(part, m);
        AppendSection(bytes, s.tag, s.version, part.bytes);
    }
    return true;
}

bool RestoreSnapshot(Machine& m, std::span<const uint8_t> bytes, std::string& error,
                     std::vector<std::string>* notes) {
    SectionMap sections;
    if (!SplitSections(bytes, sections, error)) return false;

    Hardware saved;
    Reader conf(sections.at("CONF").bytes);
    Visit(conf, saved);
    if (!conf.Ok() || !conf.AtEnd()) {
        error = Damaged;
        return false;
    }
    if (m.settings.SDLPT) {
        error = "Valódi (párhuzamos portra kötött) SD illesztővel futó gépbe nem tölthető pillanatkép.";
        return false;
    }
    error = Difference(saved, HardwareOf(m));
    if (!error.empty()) return false;

    // Every part read once into a scratch machine: nothing of `m` changes unless all of it is good.
    auto scratch = std::make_unique<Machine>();
    VideoInit(*scratch);
    if (!ReadSections(*scratch, sections)) {
        error = Damaged;
        return false;
    }
    // A card comes back only from a store the user chose; any other socket is left empty.
    uint32_t refused = 0;
    std::vector<std::string> refusals;
    for (size_t i = 0; i < scratch->sd.cards.size(); ++i) {
        SdCard& card = scratch->sd.cards[i];
        if (!card.attached || card.sourceType == SdSocketEmpty) continue;
        if (!ChosenStore(m, {int32_t(i), card.sourcePath, card.sourceType})) {
            refused |= 1u << i;
            refusals.push_back("SD" + std::to_string(i) + " üres maradt: a pillanatkép kártyája (" +
                               EscapedForMessage(card.sourcePath) + ") nem a beállított kártya.");
            SdCardDetach(card);
            continue;
        }
        if (SdStoreSectors(m, card.sourcePath, card.sourceType) != int64_t(card.capacity)) {
            error = "A pillanatkép SD kártyája nem érhető el, vagy megváltozott a mérete: " +
                    EscapedForMessage(card.sourcePath);
            return false;
        }
    }

    // Each socket holds the card it held then; its protocol state comes with the sections.
    for (size_t i = 0; i < m.sd.cards.size(); ++i) {
        const SdCard& then = scratch->sd.cards[i];
        SdCard& now = m.sd.cards[i];
        const bool same = now.attached == then.attached && now.sourceType == then.sourceType &&
                          now.sourcePath == then.sourcePath && now.capacity == then.capacity;
        if (same) continue;
        if (then.attached && then.sourceType != SdSocketEmpty) {
            SdCardAttach(m, now, then.sourcePath, then.sourceType, int32_t(i));
        } else {
            SdCardDetach(now);
        }
    }
    ReadSections(m, sections);
    if (refused) SdSocketsEmpty(m, refused); // as if its card had been pulled out just now
    if (notes) *notes = std::move(refusals);
    DebuggerChanged(m); // the dialog's breakpoint as it was then
    KeyQueueClear(m);   // keys on their way belonged to the moment left
    DevicesSettled(m);  // the devices are at the snapshot's moment, with nothing pending
    m.FrameStart = m.platform.host ? m.platform.host->CounterNow() : 0;
    return true;
}

bool SaveSnapshot(Machine& m, const std::string& path, std::string& error) {
    const std::string failed = "A pillanatképet nem lehet elmenteni: " + path;
    // The rename would put a regular file in place of a link, a FIFO or a device.
    struct stat target {};
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        error = failed;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!MakeSnapshot(m, bytes, error)) return false;
    // Written beside the target and renamed over it, so that a failed save leaves the old file. A
    // NAME.part is what a save of an earlier version cut short left behind.
    ::unlink((path + ".part").c_str());
    if (WriteFileWhole(path, bytes) == 0) return true;
    error = failed;
    return false;
}

bool LoadSnapshot(Machine& m, const std::string& path, std::string& error, std::vector<std::string>* notes) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info);
    if (fd < 0) {
        error = "A pillanatkép fájlt nem lehet megnyitni: " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    bool ok = uint64_t(info.st_size) <= FileLimit;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    ::close(fd);
    if (!ok) {
        error = Damaged;
        return false;
    }
    return RestoreSnapshot(m, bytes, error, notes);
}

} // namespace vokrel
