// One SD memory card in SPI mode, fed one full-duplex byte at a time by the SD interface board.
// It answers the command subset that boot ROMs and FAT drivers use: reset, initialisation (CMD1,
// ACMD41), the interface check (CMD8), CSD and CID, block length, single and multiple block
// reads and writes, stop, and the OCR. Up to 2 GiB it is a standard-capacity card (byte
// addresses, CSD version 1), above that a high-capacity one (sector addresses, CSD version 2).
//
// The card owns its backing store (an image file or a host drive). Host I/O happens only at block
// boundaries: one read when a block starts, one 512-byte write when a block completes.
#pragma once

#include "core/state_fields.h"
#include "platform/linux/block_device.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vokrel {

struct Machine;

// Protocol states of a card.
enum SdCardState : int32_t {
    SdIdle = 0,       // after CMD0: only initialisation commands succeed
    SdReady = 1,      // initialised, between transfers
    SdAppCommand = 2, // after CMD55: the next command is an application command
    SdWriteData = 3,  // receiving data blocks
    SdReadData = 4,   // sending data blocks (also the CSD and CID)
    SdSendR1 = 5,     // the R1 byte goes out next
    SdSendOcr = 6,    // the four OCR bytes of CMD58
    SdSendR7 = 7,     // the four bytes that follow R1 in the answer to CMD8
};

// What backs a socket, as the SDState0/SDState1 settings store it.
enum SdSocketType : int32_t {
    SdSocketEmpty = 0,
    SdSocketPhysicalDrive = 1, // "\\.\PhysicalDrive%d"
    SdSocketVolume = 2,        // "\\.\%c:"
    SdSocketImage = 3,
    SdSocketImageNoBootSignature = 4, // sector 0 is shown with 0x55 0xAA at bytes 510 and 511
};

constexpr uint32_t SdSectorSize = 512;
constexpr uint32_t SdBlockLimit = 2048;
// Cards above this many sectors (2 GiB) are high capacity; above half of it the standard-capacity
// card reports 1,024-byte blocks.
constexpr uint32_t SdHighCapacitySectors = 1u << 22;
constexpr uint32_t SdLargeBlockSectors = 1u << 21;

// R1 bits and tokens.
constexpr uint8_t SdR1Idle = 0x01;
constexpr uint8_t SdR1IllegalCommand = 0x04;
constexpr uint8_t SdR1AddressError = 0x20;
constexpr uint8_t SdR1ParameterError = 0x40;
constexpr uint8_t SdStartBlockToken = 0xFE;
constexpr uint8_t SdStartMultiWriteToken = 0xFC;
constexpr uint8_t SdStopTranToken = 0xFD;
constexpr uint8_t SdDataErrorToken = 0x01;           // the host could not read the block
constexpr uint8_t SdDataErrorOutOfRangeToken = 0x09; // the next block lies beyond the card
constexpr uint8_t SdDataAccepted = 0x05;
constexpr uint8_t SdDataWriteError = 0x0D;

// Where the next byte to send or store is: nowhere, or at dataOffset in one of these.
enum SdDataRegion : uint8_t {
    SdDataNone = 0,
    SdDataBuffer = 1,
    SdDataCsd = 2,
    SdDataCid = 3,
};

struct SdCard {
    std::array<uint8_t, SdBlockLimit + 3> buffer{};
    std::array<uint8_t, 16> csd{};
    std::array<uint8_t, 4> ocr{};
    std::array<uint8_t, 16> cid{};
    std::array<uint8_t, 4> r7{};
    uint8_t r1 = 0;
    uint8_t dataResponse = 0;
    int32_t counter = 0; // bytes still to move; runs down to -2 through the two CRC bytes
    uint32_t blockLength = SdSectorSize;
    uint32_t address = 0;  // current sector
    uint32_t capacity = 0; // sectors
    bool highCapacity = false;
    bool blockAddressing = false;
    bool awaitToken = false;
    bool multiBlock = false;
    bool patchBootSignature = false;
    uint8_t command = 0;
    std::array<uint8_t, 6> frame{};
    int32_t framePos = 0;
    int32_t state = SdIdle;
    int32_t stateAfterAcmd = SdIdle;
    int32_t stateAfterR1 = SdIdle;
    int32_t stateAfterR7 = SdIdle;
    HostOnly<BlockDevice> backing; // the store itself: the card's state names it by sourcePath
    bool attached = false;         // a card that is not attached ignores exchanges completely
    bool empty = true;             // the socket holds no card
    bool selected = false;         // chip select, driven by the board
    bool prevSelected = false;
    uint8_t reply = 0xFF;

    // A byte-addressed read may start inside a sector; a multiple-block read goes on from there.
    uint32_t readOffset = 0;
    // The host could not deliver the block being read: the guest gets a data error token in
    // place of the start token.
    bool readFailed = false;

    // What the socket was given at the last attach (the stored form and its type), for snapshots.
    std::string sourcePath;
    int32_t sourceType = SdSocketEmpty;
    uint8_t dataRegion = SdDataNone; // SdDataRegion
    uint32_t dataOffset = 0;

    // Every field, in snapshot order (core/state_fields.h).
    template <class V, class... S> static void Fields(V& v, S&... s) {
        v("sourcePath", s.sourcePath...);
        v("sourceType", s.sourceType...);
        v("buffer", s.buffer...);
        v("csd", s.csd...);
        v("ocr", s.ocr...);
        v("cid", s.cid...);
        v("r7", s.r7...);
        v("r1", s.r1...);
        v("dataResponse", s.dataResponse...);
        v("counter", s.counter...);
        v("blockLength", s.blockLength...);
        v("address", s.address...);
        v("capacity", s.capacity...);
        v("highCapacity", s.highCapacity...);
        v("blockAddressing", s.blockAddressing...);
        v("awaitToken", s.awaitToken...);
        v("multiBlock", s.multiBlock...);
        v("patchBootSignature", s.patchBootSignature...);
        v("attached", s.attached...);
        v("empty", s.empty...);
        v("selected", s.selected...);
        v("prevSelected", s.prevSelected...);
        v("readFailed", s.readFailed...);
        v("command", s.command...);
        v("frame", s.frame...);
        v("framePos", s.framePos...);
        v("state", s.state...);
        v("stateAfterAcmd", s.stateAfterAcmd...);
        v("stateAfterR1", s.stateAfterR1...);
        v("stateAfterR7", s.stateAfterR7...);
        v("reply", s.reply...);
        v("readOffset", s.readOffset...);
        v("dataRegion", s.dataRegion...);
        v("dataOffset", s.dataOffset...);
        v.Host("backing", s.backing...);
    }
};

// The bytes of a data region and their number (nothing for SdDataNone).
inline std::pair<uint8_t*, size_t> SdDataBytes(SdCard& c, uint8_t region) {
    switch (region) {
    case SdDataBuffer: return {c.buffer.data(), c.buffer.size()};
    case SdDataCsd: return {c.csd.data(), c.csd.size()};
    case SdDataCid: return {c.cid.data(), c.cid.size()};
    default: return {nullptr, 0};
    }
}

// Replaces what backs the card. `path` is the stored form: an image path (relative ones resolve
// against the start directory) or a drive form for types 1 and 2. `socket` (0, 1) only names the
// card in the error boxes.
void SdCardAttach(Machine& m, SdCard& card, std::string_view path, int32_t type, int32_t socket);

// Closes the backing store after putting every completed write on it; the socket is empty then.
void SdCardDetach(SdCard& card);

// One SPI byte: the card takes `b` and leaves its answer in `reply`.
void SdCardExchange(SdCard& card, uint8_t b);

void SdCardBuildRegisters(SdCard& card, uint32_t capacity);

// The number of sectors the store at `path` (stored form, of socket type `type`) holds now, or -1
// when it cannot be opened. Opens the store and closes it again; nothing is shown.
int64_t SdStoreSectors(const Machine& m, std::string_view path, int32_t type);

// Host transfers at byte sector * 512 + offset. False when the host failed or came back short.
bool SdCardReadBlock(SdCard& card, uint32_t sector, uint32_t offset, uint32_t length, uint8_t* destination);
bool SdCardWriteBlock(SdCard& card, uint32_t sector, const uint8_t* source);

} // namespace vokrel
