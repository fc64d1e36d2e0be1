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
// - F9 (reset), F11 (full screen), F5 and F8 (save and restore a snapshot) and F12 (warp) are the
//   window's; their key-ups still reach the guest, where they change nothing.
//
// The unit knows no window system: the desktop program (ui/qt_keys.h) and the browser page
// (platform/web/web_keys.h) each describe their key events as a HostKey.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace vokrel {

struct Machine;

// Windows virtual-key codes that the guest matrix does not use but host keyboards send (the
// matrix's own codes are in core/keyboard.h).
namespace hostkey {
constexpr int VkPageUp = 33, VkPageDown = 34, VkLeftWin = 91, VkRightWin = 92, VkApps = 93, VkNumpad0 = 96,
              VkMultiply = 106, VkAdd = 107, VkSubtract = 109, VkDecimal = 110, VkDivide = 111, VkF1 = 0x70,
              VkF10 = 0x79, VkF12 = 0x7B, VkNumLock = 144, VkScroll = 145;
} // namespace hostkey

// The virtual-key code a Hungarian layout gives the key at a Linux input-event code (the evdev
// code, which is X11's key code minus 8); 0 for keys without one. The right Alt key has none:
// HostKeyboard treats it as AltGr.
int HungarianKeyAt(uint32_t evdevCode);

// A key event as the host describes it.
struct HostKey {
    uint32_t evdev = 0; // the physical key as a Linux input-event code; 0 when unknown
    char letter = 0;    // 'A'..'Z': the Latin letter the host layout gives the key; 0 when none
    // The virtual-key code of what the key means on the host layout now, for keys without a
    // known position and for keypad keys that change with Num Lock; 0 when none.
    int meaning = 0;
    bool altGr = false; // for a key without a known position: the host calls it AltGr
};

// What the main window does with a key itself: F9, F11, and F5, F8 and F12 for snapshots and warp.
enum class WindowKey { None, Reset, FullScreen, SaveSnapshot, LoadSnapshot, Warp };

class HostKeyboard {
public:
    explicit HostKeyboard(Machine& m) : m_(m) {}

    // A key event. Auto-repeats are ignored: the guest scans the matrix and repeats by itself.
    WindowKey Press(const HostKey& key, bool autoRepeat);
    void Release(const HostKey& key, bool autoRepeat);

    // Every guest key up and every modifier forgotten: the window lost the focus, and the keys
    // released meanwhile never reach it.
    void ReleaseAll();

private:
    int CodeFor(const HostKey& key) const;
    void Send(int virtualKey, bool down);

    Machine& m_;
    bool leftAlt_ = false;
    bool altGr_ = false;
    int controls_ = 0; // Control keys held
    // The code sent at each key's press, by physical key (or by meaning when there is no known
    // position), so that its release sends the same code whatever changed in between.
    std::unordered_map<int64_t, int> held_;
};

} // namespace vokrel
