// Whole-machine snapshots: the machine saved to a file at one moment between two instructions,
// and put back at that moment later, in this process or another, so that running on gives exactly
// the run that would have followed. The card images are not copied: the image file is the card,
// and the snapshot records which one each socket held and its size.
//
// The file (little-endian): the magic "VOKRSNAP", the format version (u32), then sections, each a
// four-character tag, the version of its layout (u32), its length (u32), the CRC-32 of its bytes
// (u32) and the bytes. Format 1 had no layout versions in its section headers: every part of it is
// in its first layout, and it is read as such. The first
// section, "CONF", is the hardware the snapshot was made with: the slots of the cards, the card
// options, and each ROM image's setting, file name, size and CRC-32. The machine's parts follow
// (snapshot_state.h). A snapshot is only put back into a machine of the same hardware with the
// same ROM images; the whole file is checked before anything changes.
//
// Save and restore run with the emulation thread not running, or on it between two instructions
// (RunOnEmulationThread).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vokrel {

struct Machine;

constexpr uint32_t SnapshotFormatVersion = 2;

// The file the desktop program saves with F5 and restores with F8, in the start directory.
constexpr const char* SnapshotFileName = "vokrel.snap";

// Caption of the boxes that report a snapshot that could not be made or put back.
constexpr const char* SnapshotCaption = "Pillanatkép";

// The snapshot of the machine as it is now. False, with `error` saying why in the words a user
// reads, for a machine that cannot be saved (an SD board on the parallel port is real hardware).
bool MakeSnapshot(Machine& m, std::vector<uint8_t>& bytes, std::string& error);

// Puts a snapshot back. Everything is checked first: false, with `error`, and the machine
// untouched, for a damaged file, one of a newer format, one made with other hardware or other ROM
// images, or one whose card image is gone or has changed size.
//
// A snapshot may come from anyone, so it opens no store the user did not choose: a socket gets
// its card back only when the card's stored form and type are what the socket settings name now,
// what the socket holds now, or what it held when this machine saved a snapshot. Otherwise the
// socket is left empty, and `notes` (when given) get a line saying so.
bool RestoreSnapshot(Machine& m, std::span<const uint8_t> bytes, std::string& error,
                     std::vector<std::string>* notes = nullptr);

// The same, to and from a file. A save writes the whole file beside the target (NAME.part, one
// left by an earlier save that was cut short is removed first) and renames it over the target;
// a target that exists and is no regular file (a link, a FIFO, a device, a directory) is refused.
bool SaveSnapshot(Machine& m, const std::string& path, std::string& error);
bool LoadSnapshot(Machine& m, const std::string& path, std::string& error,
                  std::vector<std::string>* notes = nullptr);

} // namespace vokrel
