/*
 * Runs the SPI-mode protocol of one SD card. SdCardExchange takes each byte the board clocks in,
 * acts according to the card's state, and leaves one answer byte in reply. Commands arrive as
 * six-byte frames gathered by CollectFrame; the state handlers then set r1 and a follow-on state
 * (stateAfterR1, stateAfterR7, stateAfterAcmd), so each answer goes out one byte per later
 * exchange. Reads fill buffer from the backing store when a block starts and stream it between a
 * token and two CRC bytes; writes collect 512 bytes after a token and store them once the CRC
 * bytes are past. SdCardAttach opens the store and sizes the card, and SdCardBuildRegisters shapes
 * the CSD, OCR, CID and R7 from the sector count.
 */
#include "cards/sd_card.h"

#include "core/machine.h"
#include "core/status_notes.h"
#include "platform/host.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vokrel {

namespace {

// Register templates, byte 0 first.
// clang-format off
constexpr std::array<uint8_t, 16> CsdStandardCapacity = {
    0x00, 0x15, 0x00, 0x5A, 0x5F, 0x5A, 0x80, 0x00, 0x3E, 0xF8, 0x4F, 0xFF, 0x92, 0x80, 0x40, 0xFF};
constexpr std::array<uint8_t, 16> CsdHighCapacity = {
    0x40, 0x0E, 0x00, 0x5A, 0x5B, 0x59, 0x00, 0x00, 0x01, 0x01, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0xFF};
constexpr std::array<uint8_t, 4> OcrTemplate = {0x80, 0xFF, 0xFF, 0x00};
// Manufacturer 0x03, OEM "SD", product "SDEMU", revision 0x10, serial 01 02 03 04, date 01 09, CRC.
constexpr std::array<uint8_t, 16> CidTemplate = {
    0x03, 0x53, 0x44, 0x53, 0x44, 0x45, 0x4D, 0x55, 0x10, 0x01, 0x02, 0x03, 0x04, 0x01, 0x09, 0xFF};
constexpr std::array<uint8_t, 4> R7Template = {0x00, 0x00, 0x01, 0x00};
// clang-format on

// Command frames start with 01 in the top bits; the first byte is 0x40 + the command index.
enum SdCommand : uint8_t {
    CMD0 = 0x40,   // GO_IDLE_STATE
    CMD1 = 0x41,   // SEND_OP_COND
    CMD8 = 0x48,   // SEND_IF_COND
    CMD9 = 0x49,   // SEND_CSD
    CMD10 = 0x4A,  // SEND_CID
    CMD12 = 0x4C,  // STOP_TRANSMISSION
    CMD16 = 0x50,  // SET_BLOCKLEN
    CMD17 = 0x51,  // READ_SINGLE_BLOCK
    CMD18 = 0x52,  // READ_MULTIPLE_BLOCK
    CMD24 = 0x58,  // WRITE_BLOCK
    CMD25 = 0x59,  // WRITE_MULTIPLE_BLOCK
    ACMD41 = 0x69, // SD_SEND_OP_COND
    CMD55 = 0x77,  // APP_CMD
    CMD58 = 0x7A,  // READ_OCR
};

// Collects a six-byte command frame; fill bytes (top bits not 01) never start one.
bool CollectFrame(SdCard& c, uint8_t b) {
    // Only while no frame is in progress: a byte whose top two bits are not 01, such as the 0xFF
    // fill, is dropped and framePos stays 0.
    if (c.framePos == 0 && (b & 0xC0) != 0x40) return false;
    c.frame[size_t(c.framePos)] = b;
    // The command byte is copied out only when all six bytes are in, and framePos resets for the
    // next frame; bytes 1..4 stay in frame for FrameArgument and CMD8's echo.
    if (++c.framePos < 6) return false;
    c.command = c.frame[0];
    c.framePos = 0;
    return true;
}

uint32_t FrameArgument(const SdCard& c) {
    // Bytes 1..4, most significant first: a frame 0x51 00 00 02 00 xx gives 0x200.
    return uint32_t(c.frame[1]) << 24 | uint32_t(c.frame[2]) << 16 | uint32_t(c.frame[3]) << 8 | c.frame[4];
}

uint32_t ReadBlockLength(const SdCard& c) {
    // High-capacity cards always move 512-byte blocks; a byte-addressed card uses the CMD16
    // length, capped at SdBlockLimit so that it fits buffer.
    return c.blockAddressing ? SdSectorSize : std::min(c.blockLength, SdBlockLimit);
}

// A read of `length` bytes at (sector, offset) must end inside the card.
bool ReadInRange(const SdCard& c, uint64_t sector, uint32_t offset, uint32_t length) {
    // Only whole sectors of the length count: a 512-byte read at sector capacity-1 gives end ==
    // capacity, which passes only when it starts on the sector boundary.
    const uint64_t end = sector + length / SdSectorSize;
    return end < c.capacity || (end == c.capacity && offset == 0);
}

void StartReadBlock(SdCard& c, uint32_t sector, uint32_t offset, uint32_t length) {
    // The store is read once, up front; a failure is only remembered so that ReadData sends the
    // data error token in place of the start token. address and readOffset are kept for the next
    // block of a multiple-block read.
    c.readFailed = !SdCardReadBlock(c, sector, offset, length, c.buffer.data());
    c.dataRegion = SdDataBuffer;
    c.dataOffset = 0;
    c.counter = int32_t(length);
    c.address = sector;
    c.readOffset = offset;
}

void SetUpRead(SdCard& c, uint32_t argument) {
    const uint32_t length = ReadBlockLength(c);
    // Byte addresses split into sector and offset: argument 0x1234 gives sector 9 and offset 0x34.
    const uint32_t sector = c.blockAddressing ? argument : argument >> 9;
    const uint32_t offset = c.blockAddressing ? 0 : argument & 0x1FF;
    // A read outside the card answers R1 with the parameter error bit and returns to SdReady
    // without sending any data.
    if (!ReadInRange(c, sector, offset, length)) {
        c.r1 = SdR1ParameterError;
        c.stateAfterR1 = SdReady;
        return;
    }
    StartReadBlock(c, sector, offset, length);
    c.stateAfterR1 = SdReadData;
}

void SetUpWrite(SdCard& c, uint32_t argument) {
    if (c.blockAddressing) {
        c.address = argument;
        c.counter = int32_t(SdSectorSize);
    } else {
        // counter here is only the expected length for the range check below; WriteData sets it to
        // 512 when a start token arrives.
        c.counter = int32_t(std::min(c.blockLength, SdBlockLimit));
        // Byte addresses must be a multiple of the block length (with a length of 0 only
        // address 0 is).
        const bool aligned = c.blockLength == 0 ? argument == 0 : argument % c.blockLength == 0;
        if (!aligned) {
            c.r1 = SdR1AddressError;
            c.stateAfterR1 = SdReady;
            return;
        }
        // Only the sector is kept: with 512-byte blocks, address 0x400 becomes sector 2.
        c.address = argument >> 9;
    }
    // The write must end inside the card: a 512-byte block at sector capacity-1 passes, since
    // capacity-1+1 == capacity.
    if (uint64_t(c.address) + uint32_t(c.counter) / SdSectorSize > c.capacity) {
        c.r1 = SdR1ParameterError;
        c.stateAfterR1 = SdReady;
    } else {
        c.stateAfterR1 = SdWriteData;
    }
}

void IdleCommand(SdCard& c) {
    // In the idle state every recognised frame answers R1 with the idle bit; CMD0, ACMD41 without
    // CMD55, and reads or writes fall to the default and leave the card idle, so only CMD1 or
    // CMD55 then ACMD41 move it on.
    c.r1 = SdR1Idle;
    c.state = SdSendR1;
    switch (c.command) {
    case CMD8:
        if (!c.highCapacity) { // a version 1 card does not know CMD8 and stays silent
            c.state = SdIdle;
            break;
        }
        c.r7[3] = c.frame[4]; // echo the check pattern
        // counter indexes the four R7 bytes sent after R1.
        c.counter = 0;
        c.stateAfterR1 = SdSendR7;
        c.stateAfterR7 = SdIdle;
        break;
    case CMD1: c.stateAfterR1 = SdReady; break;
    case CMD55:
        c.stateAfterR1 = SdAppCommand;
        c.stateAfterAcmd = SdIdle;
        break;
    default: c.stateAfterR1 = SdIdle; break; // data commands get only R1 here
    }
}

void ReadyCommand(SdCard& c) {
    // Each command in the ready state starts from a clean transfer: single block, waiting for a
    // token, no read failure, R1 0x00, and SdReady after R1 unless a case below picks a data or
    // register state.
    c.multiBlock = false;
    c.awaitToken = true;
    c.readFailed = false;
    c.r1 = 0x00;
    c.state = SdSendR1;
    c.stateAfterR1 = SdReady;
    switch (c.command) {
    case CMD0:
        // CMD0 returns the card to the idle state, so it must be initialised again.
        c.r1 = SdR1Idle;
        c.stateAfterR1 = SdIdle;
        break;
    case CMD1:
    // CMD1, and CMD12 outside a transfer, just answer R1 0x00.
    case CMD12: break;
    case CMD9:
        c.dataRegion = SdDataCsd;
        c.dataOffset = 0;
        // The CSD and CID go out like a data block: start token, their 16 bytes, two CRC bytes.
        c.counter = int32_t(c.csd.size());
        c.stateAfterR1 = SdReadData;
        break;
    case CMD10:
        c.dataRegion = SdDataCid;
        c.dataOffset = 0;
        c.counter = int32_t(c.cid.size());
        c.stateAfterR1 = SdReadData;
        break;
    // Any value is stored, 0 included; it takes effect for later byte-addressed reads and writes.
    case CMD16: c.blockLength = FrameArgument(c); break;
    case CMD18: c.multiBlock = true; [[fallthrough]];
    case CMD17: SetUpRead(c, FrameArgument(c)); break;
    case CMD25: c.multiBlock = true; [[fallthrough]];
    case CMD24: SetUpWrite(c, FrameArgument(c)); break;
    case CMD55:
        c.stateAfterR1 = SdAppCommand;
        c.stateAfterAcmd = SdReady;
        break;
    case CMD58:
        // counter indexes the four OCR bytes sent after R1.
        c.counter = 0;
        c.stateAfterR1 = SdSendOcr;
        break;
    // Anything else, CMD8 and ACMD41 without CMD55 included, gets the illegal command bit and the
    // card stays ready.
    default: c.r1 = SdR1IllegalCommand; break;
    }
}

void AppCommand(SdCard& c) {
    c.state = SdSendR1;
    if (c.command == ACMD41) {
        c.r1 = 0x00; // initialisation completes at the first attempt
        c.stateAfterR1 = SdReady;
    } else {
        c.r1 = SdR1IllegalCommand;
        // Any other command after CMD55 is refused and the card returns to the state CMD55 came
        // in, idle or ready.
        c.stateAfterR1 = c.stateAfterAcmd;
    }
}

void ReadData(SdCard& c, uint8_t b) {
    // Only CMD12 is heard during a transfer; the data flows on while its frame comes in.
    if (CollectFrame(c, b) && c.command == CMD12) {
        // R1 for CMD12 goes out at the next exchange and the card is ready after it; otherwise a
        // multiple-block read runs on until this arrives or the card runs out.
        c.r1 = 0x00;
        c.state = SdSendR1;
        c.stateAfterR1 = SdReady;
        return;
    }
    // Each block begins with a token byte: the start token after a successful read, or the data
    // error token, which also ends the transfer.
    if (c.awaitToken) {
        c.awaitToken = false;
        if (c.readFailed) {
            c.readFailed = false;
            c.reply = SdDataErrorToken;
            c.state = SdReady;
        } else {
            c.reply = SdStartBlockToken;
        }
    } else if (c.counter > 0) {
        // Bytes come from the region chosen at setup: buffer for reads, csd or cid for CMD9 and
        // CMD10.
        c.reply = SdDataBytes(c, c.dataRegion).first[c.dataOffset++];
        --c.counter;
    } else if (c.counter > -2) {
        // counter runs from 0 to -2 over the two CRC bytes, both sent as 0x00.
        c.reply = 0x00; // CRC
        --c.counter;
    } else if (!c.multiBlock) {
        // The byte after the CRC ends a single-block read; its reply stays 0xFF.
        c.state = SdReady;
    } else {
        // The next block follows the previous one byte for byte.
        const uint32_t length = ReadBlockLength(c);
        // Worked: byte-addressed, length 512, last block at sector 3 offset 16 gives next = 1536 +
        // 16 + 512 = 2064, so sector 4 offset 16.
        const uint64_t next = uint64_t(c.address) * SdSectorSize + c.readOffset + length;
        const uint64_t sector = next / SdSectorSize;
        const uint32_t offset = uint32_t(next % SdSectorSize);
        if (!ReadInRange(c, sector, offset, length)) {
            // The out-of-range token goes out in place of a start token and the transfer ends.
            c.reply = SdDataErrorOutOfRangeToken;
            c.state = SdReady;
            return;
        }
        StartReadBlock(c, uint32_t(sector), offset, length);
        // The new block's token goes out at the next exchange, so this exchange returns 0xFF
        // between the CRC and it.
        c.awaitToken = true;
    }
}

void WriteData(SdCard& c, uint8_t b) {
    if (c.awaitToken) {
        // Until a token comes, other bytes such as the 0xFF fill are ignored; the stop token ends
        // a multiple-block write.
        if (b == SdStopTranToken) {
            c.state = SdReady;
        } else if (b == SdStartBlockToken || b == SdStartMultiWriteToken) {
            // A refused block, for a byte-addressed card with a length other than 512 or a sector
            // past the card, is still received in full but answered with the write error response
            // and not stored.
            const bool refused =
                (!c.blockAddressing && c.blockLength != SdSectorSize) || uint64_t(c.address) + 1 > c.capacity;
            c.dataResponse = refused ? SdDataWriteError : SdDataAccepted;
            c.dataRegion = SdDataBuffer;
            c.dataOffset = 0;
            c.counter = int32_t(SdSectorSize); // a written block is always 512 bytes
            c.awaitToken = false;
        }
    } else if (c.counter > 0) {
        SdDataBytes(c, c.dataRegion).first[c.dataOffset++] = b;
        --c.counter;
    } else if (c.counter > -2) {
        // Both CRC bytes are taken and discarded.
        --c.counter; // CRC, ignored
    } else {
        // The byte after the CRC carries the data response; the card then waits for the next token
        // or returns to SdReady at once, and a stored block moves address on one sector.
        c.reply = c.dataResponse;
        if (c.dataResponse == SdDataAccepted) {
            // A block the host did not take is not acknowledged.
            if (SdCardWriteBlock(c, c.address, c.buffer.data())) {
                ++c.address;
            } else {
                c.reply = SdDataWriteError;
            }
        }
        c.awaitToken = true;
        c.state = c.multiBlock ? SdWriteData : SdReady;
    }
}

std::string ResolveImagePath(const Machine& m, std::string_view path) {
    // Absolute paths, or any path when there is no start directory, pass through; otherwise
    // "disk.img" with start directory D becomes "D/disk.img".
    if (path.starts_with('/') || m.StartDirectory.empty()) return std::string(path);
    std::string full = m.StartDirectory;
    full += '/';
    full += path;
    return full;
}

// Title of the error boxes: the socket number, then the path only when asked.
std::string Caption(int32_t socket, std::string_view path, bool withPath) {
    std::string caption = "Kártya csatolása - SD" + std::to_string(socket);
    if (withPath) {
        caption += ": ";
        caption += path;
    }
    return caption;
}

} // namespace

void SdCardBuildRegisters(SdCard& c, uint32_t capacity) {
    c.ocr = OcrTemplate;
    c.cid = CidTemplate;
    c.r7 = R7Template;
    // More than SdHighCapacitySectors sectors makes a high-capacity card: sector addressing, OCR
    // byte 0 of 0xC0 in place of 0x80, and the second CSD template.
    if (capacity > SdHighCapacitySectors) {
        c.highCapacity = true;
        c.blockAddressing = true;
        c.ocr[0] = 0xC0;
        c.csd = CsdHighCapacity;
        // C_SIZE counts 512 KiB units less one, in a 22-bit field over bytes 7..9.
        const uint32_t cSize = (capacity >> 10) - 1;
        c.csd[7] = uint8_t((cSize >> 16) & 0x3F);
        c.csd[8] = uint8_t(cSize >> 8);
        c.csd[9] = uint8_t(cSize);
        c.blockLength = SdSectorSize;
        return;
    }
    c.highCapacity = false;
    c.blockAddressing = false;
    c.ocr[0] = 0x80;
    c.csd = CsdStandardCapacity;
    const bool largeBlocks = capacity > SdLargeBlockSectors;
    c.blockLength = largeBlocks ? 1024 : 512;
    // Size = (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * block length, with C_SIZE at most 4095: the
    // smallest multiplier that fits, rounding the size down.
    const uint32_t blocks = capacity / (c.blockLength / SdSectorSize);
    uint32_t d = 2;
    uint32_t m = blocks / 4;
    // Worked: 100,000 sectors of 512 bytes: m goes 25,000, 12,500, 6,250, 3,125 as d goes 2..5, so
    // C_SIZE 3124 and C_SIZE_MULT 3, and 3125 * 32 * 512 bytes is exactly 100,000 sectors. d stops
    // at 9, C_SIZE_MULT 7.
    while (m > 4096 && d <= 8) {
        ++d;
        m = blocks >> d;
    }
    const uint32_t cSize = (m - 1) & 0xFFF;
    const uint32_t cSizeMult = d - 2;
    c.csd[5] = largeBlocks ? 0x5A : 0x59; // READ_BL_LEN 10 or 9
    // C_SIZE's 12 bits straddle bytes 6..8 (top 2, middle 8, low 2), C_SIZE_MULT's 3 bits bytes 9
    // and 10; the masks keep the template's other bits in those bytes.
    c.csd[6] = uint8_t((c.csd[6] & 0xFC) | (cSize >> 10));
    c.csd[7] = uint8_t((cSize >> 2) & 0xFF);
    c.csd[8] = uint8_t((c.csd[8] & 0x3F) | ((cSize & 3) << 6));
    c.csd[9] = uint8_t((c.csd[9] & 0xFC) | ((cSizeMult >> 1) & 3));
    c.csd[10] = uint8_t((c.csd[10] & 0x7F) | ((cSizeMult & 1) << 7));
    c.csd[13] = largeBlocks ? 0x80 : 0x40; // WRITE_BL_LEN 10 or 9
}

int64_t SdStoreSectors(const Machine& m, std::string_view path, int32_t type) {
    const bool drive = type == SdSocketPhysicalDrive || type == SdSocketVolume;
    // Drives and volumes map their stored form to a host device path, images resolve against the
    // start directory; an empty mapped path counts as unopenable, and the size is rounded down to
    // whole sectors.
    const std::string hostPath = drive ? HostDriveDevicePath(path) : ResolveImagePath(m, path);
    BlockDevice store;
    uint64_t bytes = 0;
    if (hostPath.empty() || !BlockDeviceOpen(store, hostPath) || !BlockDeviceQuerySize(store, drive, bytes))
        return -1;
    return int64_t(bytes / SdSectorSize);
}

void SdCardAttach(Machine& m, SdCard& c, std::string_view path, int32_t type, int32_t socket) {
    // Detaching first closes any previous store and clears sourcePath, which is then set from the
    // arguments; an empty socket type stops here, leaving the card detached.
    SdCardDetach(c);
    c.sourcePath = path;
    c.sourceType = type;
    if (type == SdSocketEmpty) return;
    Host& host = *m.platform.host;
    const bool drive = type == SdSocketPhysicalDrive || type == SdSocketVolume;
    const std::string hostPath = drive ? HostDriveDevicePath(path) : ResolveImagePath(m, path);
    const bool opened = !hostPath.empty() && BlockDeviceOpen(c.backing, hostPath);
    // A store that fails to open is reported, but the card still ends up attached and not empty,
    // with capacity 0.
    if (!opened) {
        host.ShowMessage("A megadott fájlt nem lehet megnyitni!", Caption(socket, path, true),
                         MessageIcon::Error);
    }
    uint64_t bytes = 0;
    if (drive) {
        // Drives query their size in device mode; failure shows a second box without the path.
        if (!opened || !BlockDeviceQuerySize(c.backing, true, bytes)) {
            host.ShowMessage("A megadott meghajtó méretét nem lehet lekérdezni!",
                             Caption(socket, path, false), MessageIcon::Error);
            bytes = 0;
        }
    } else if (opened && !BlockDeviceQuerySize(c.backing, false, bytes)) {
        bytes = 0;
    } else if (bytes % SdSectorSize != 0) {
        // The card holds the whole sectors; the note says so rather than leaving the tail unseen.
        host.ShowStatus(CardSizeNote(socket, path, bytes));
    }
    // Tail bytes past the last whole sector are dropped: 1,000 bytes give 1 sector.
    c.capacity = uint32_t(bytes / SdSectorSize);
    SdCardBuildRegisters(c, c.capacity);
    // The protocol restarts in the idle state, so the guest has to initialise the card again after
    // any attach.
    c.state = SdIdle;
    c.framePos = 0;
    c.counter = 0;
    c.awaitToken = false;
    c.multiBlock = false;
    c.readFailed = false;
    // Only this socket type turns on the boot signature patch in SdCardReadBlock.
    c.patchBootSignature = type == SdSocketImageNoBootSignature;
    c.attached = true;
    c.empty = false;
}

void SdCardDetach(SdCard& c) {
    // selected and prevSelected are left as they are; SdInterfaceCreate clears them itself.
    c.attached = false;
    c.empty = true;
    c.sourcePath.clear();
    c.sourceType = SdSocketEmpty;
    BlockDeviceClose(c.backing);
}

void SdCardExchange(SdCard& c, uint8_t b) {
    // A detached card does not touch reply at all.
    if (!c.attached) return;
    if (!c.selected) {
        // prevSelected follows select here too, so the next selected exchange sees the edge.
        c.reply = 0xFF;
        c.prevSelected = c.selected;
        return;
    }
    if (!c.prevSelected) {
        // A new select abandons a half-received frame and any transfer under way. A pending
        // application command survives: drivers commonly lift the select line between CMD55
        // and its ACMD, and real cards keep the CMD55 across it.
        c.framePos = 0;
        if (c.state != SdIdle && c.state != SdAppCommand) c.state = SdReady;
    }
    // States that set no reply answer 0xFF, so R1 comes back in the first exchange after a frame's
    // sixth byte.
    c.reply = 0xFF;
    switch (c.state) {
    case SdIdle:
        if (CollectFrame(c, b)) IdleCommand(c);
        break;
    case SdReady:
        if (CollectFrame(c, b)) ReadyCommand(c);
        break;
    case SdAppCommand:
        if (CollectFrame(c, b)) AppCommand(c);
        break;
    case SdWriteData: WriteData(c, b); break;
    case SdReadData: ReadData(c, b); break;
    case SdSendR1:
        // The byte the host sends while R1 goes out is not looked at.
        c.reply = c.r1;
        c.state = c.stateAfterR1;
        break;
    case SdSendOcr:
        // counter & 3 keeps the index inside the four bytes.
        c.reply = c.ocr[size_t(c.counter & 3)];
        if (++c.counter >= 4) c.state = SdReady;
        break;
    case SdSendR7:
        c.reply = c.r7[size_t(c.counter & 3)];
        if (++c.counter >= 4) c.state = c.stateAfterR7;
        break;
    // Any other state value resets the card to idle without answering.
    default: c.state = SdIdle; break;
    }
    c.prevSelected = c.selected;
}

bool SdCardReadBlock(SdCard& c, uint32_t sector, uint32_t offset, uint32_t length, uint8_t* destination) {
    // offset lets a byte-addressed read start inside a sector; length can be up to SdBlockLimit.
    const bool ok = BlockDeviceRead(c.backing, uint64_t(sector) * SdSectorSize + offset, destination, length);
    // Images without a boot signature get one on the way out; the image itself stays as it is.
    if (sector == 0 && c.patchBootSignature && offset <= 510 && offset + length >= 512) {
        destination[510 - offset] = 0x55;
        destination[511 - offset] = 0xAA;
    }
    return ok;
}

bool SdCardWriteBlock(SdCard& c, uint32_t sector, const uint8_t* source) {
    // Always a whole 512-byte sector, whatever blockLength is.
    return BlockDeviceWrite(c.backing, uint64_t(sector) * SdSectorSize, source, SdSectorSize);
}

} // namespace vokrel
