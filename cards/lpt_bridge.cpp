/*
 * Drives the cartridge adapter through the host parallel port's data and control registers. Each
 * adapter register write is an index strobe naming the register, then a data strobe carrying the
 * value, each held 5 µs. A bus cycle first loads the cycle kind and both address bytes, then
 * strobes a trigger register. All port access goes through helpers that do nothing, or read 0xFF,
 * when no port is open.
 */
#include "cards/lpt_bridge.h"

#include "core/emulation.h"
#include "core/machine.h"
#include "platform/host.h"
#include "platform/linux/ppdev.h"

namespace vokrel {

namespace {

// Adapter registers, chosen by the number on the data lines during an index strobe.
enum AdapterRegister : uint8_t {
    ReadTrigger = 4,  // starts a read cycle
    WriteTrigger = 8, // write data; strobed as an index it starts the write cycle
    AddressLow = 9,
    AddressHigh = 10,
    CycleKind = 11, // 0x80 write, 0x90 read
    ReadEnd = 12,
};
constexpr uint8_t CycleWrite = 0x80;
constexpr uint8_t CycleRead = 0x90;

// Control register values (bit 5 turns the data lines of a bidirectional port to input).
enum ControlLines : uint8_t {
    Rest = 0x0B,
    IndexStrobe = 0x0A,
    DataStrobe = 0x09,
    TriggerEnd = 0x03,
    DataInput = 0x21,
};

void Data(Machine& m, uint8_t value) {
    if (ParallelPort* port = m.sd.lpt.port) port->WriteData(value);
}

void Control(Machine& m, uint8_t value) {
    if (ParallelPort* port = m.sd.lpt.port) port->WriteControl(value);
}

uint8_t ReadBack(Machine& m) {
    ParallelPort* port = m.sd.lpt.port;
    return port ? port->ReadData() : 0xFF;
}

void SetUpCycle(Machine& m, uint8_t kind, uint16_t address) {
    LptAdapterWrite(m, CycleKind, kind);
    LptAdapterWrite(m, AddressLow, uint8_t(address));
    LptAdapterWrite(m, AddressHigh, uint8_t(address >> 8));
}

// An index strobe with no data strobe after it, which the adapter takes as the start of a cycle;
// it ends on TriggerEnd rather than Rest.
void Trigger(Machine& m, uint8_t number) {
    Data(m, number);
    Control(m, IndexStrobe);
    DelayMicroseconds(m, 5);
    Control(m, TriggerEnd);
}

} // namespace

void SD_InitLPT(Machine& m) {
    LptBridge& lpt = m.sd.lpt;
    // Drops any port opened by an earlier start, so a second start does not keep two open.
    lpt.owned.reset();
    lpt.port = m.platform.parallelPort;
    // A platform port wins, and owned stays empty, so shutdown then only clears the pointer.
    if (lpt.port) return;
    lpt.owned = OpenParallelPort(m.settings.LPT_BaseAddr);
    lpt.port = lpt.owned.get();
    if (!lpt.port) {
        m.platform.host->ShowMessage("Nem férhető hozzá a giveio.sys driver!\r\nA hardver-kezelő funkciók "
                                     "valószinűleg nem fognak működni.",
                                     "SD_InitLPT() - Hiba", MessageIcon::Error);
    }
}

void LptBridgeShutdown(Machine& m) {
    // The pointer is cleared before the owned port is released, so it never points at a freed
    // object.
    m.sd.lpt.port = nullptr;
    m.sd.lpt.owned.reset();
}

void LptAdapterWrite(Machine& m, uint8_t number, uint8_t value) {
    Data(m, number);
    Control(m, IndexStrobe);
    DelayMicroseconds(m, 5);
    Control(m, Rest);
    Data(m, value);
    Control(m, DataStrobe);
    DelayMicroseconds(m, 5);
    Control(m, Rest);
}

uint8_t LptBusRead(Machine& m, uint16_t address) {
    SetUpCycle(m, CycleRead, address);
    Trigger(m, ReadTrigger);
    // Bit 5 turns the data lines to input; the adapter gets 5 µs to drive them before they are
    // sampled.
    Control(m, DataInput);
    DelayMicroseconds(m, 5);
    const uint8_t result = ReadBack(m);
    Data(m, ReadEnd);
    // IndexStrobe has bit 5 clear, so the data lines drive again and carry ReadEnd to close the
    // cycle.
    Control(m, IndexStrobe);
    DelayMicroseconds(m, 2);
    Control(m, Rest);
    return result;
}

void LptBusWrite(Machine& m, uint16_t address, uint8_t value) {
    SetUpCycle(m, CycleWrite, address);
    // The value goes to the WriteTrigger register by an ordinary adapter write; the bare index
    // strobe that follows starts the write cycle.
    LptAdapterWrite(m, WriteTrigger, value);
    Trigger(m, WriteTrigger);
    DelayMicroseconds(m, 5);
    Control(m, Rest);
}

} // namespace vokrel
