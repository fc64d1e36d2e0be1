// Host keys into the guest keyboard. The desktop's key events become the key messages a Windows
// host with the same keyboard would send (virtual-key code, the Alt-held flag, key or system key),
// which KeyboardEvent turns into matrix positions.
//
// Which code a key sends:
// - Letter keys follow the host layout: the key labelled Z types Z on a German and on a US
//   keyboard alike.
// - Every other key goes by its physical position to the code a Hungarian layout gives there, so
//   every guest key is reachable whatever the host layout (the key left of 1 is the guest's 0,
//   the three keys right of 0 are Ö, Ü and Ó, and so on). Tab is Í as well, for keyboards that
//   lack the 102nd key left of Y where a Hungarian keyboard has it.
// - The right Alt key is AltGr on every layout. While it is held every key goes by position,
//   since the AltGr symbols belong to positions of the Hungarian layout (AltGr+Q is the backslash).
// - The left Alt key is Alt: with it the keys arrive as system keys. Control with Alt is AltGr, as
//   on Windows.
// - F9 (reset) and F11 (full screen) are the window's; their key-ups still reach the guest, where
//   they change nothing.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace vokrel {

struct Machine;

// The virtual-key code a Hungarian layout gives the key at a Linux input-event code (the evdev
// code, which is X11's key code minus 8); 0 for keys without one. The right Alt key has none:
// HostKeyboard treats it as AltGr.
int HungarianKeyAt(uint32_t evdevCode);

// The virtual-key code of a Qt key, for events that carry no scan code; 0 when there is none.
int VirtualKeyOfQtKey(int qtKey, bool keypad);

// What the main window does with a key itself.
enum class WindowKey { None, Reset, FullScreen };

class HostKeyboard {
public:
    explicit HostKeyboard(Machine& m) : m_(m) {}

    // A key event: `evdevCode` is the physical key (0 when unknown), `qtKey` the key the host
    // layout gives it, `keypad` whether it lies on the numeric keypad. Auto-repeats are ignored:
    // the guest scans the matrix and repeats by itself.
    WindowKey Press(uint32_t evdevCode, int qtKey, bool keypad, bool autoRepeat);
    void Release(uint32_t evdevCode, int qtKey, bool keypad, bool autoRepeat);

    // Every guest key up and every modifier forgotten: the window lost the focus, and the keys
    // released meanwhile never reach it.
    void ReleaseAll();

private:
    int CodeFor(uint32_t evdevCode, int qtKey, bool keypad) const;
    void Send(int virtualKey, bool down);

    Machine& m_;
    bool leftAlt_ = false;
    bool altGr_ = false;
    int controls_ = 0; // Control keys held
    // The code sent at each key's press, by physical key (or Qt key when there is no scan code),
    // so that its release sends the same code whatever changed in between.
    std::unordered_map<int64_t, int> held_;
};

} // namespace vokrel
