// Host keys into the guest keyboard, for every front end: the desktop program (ui/qt_keys.h) and
// the browser page (platform/web/web_keys.h) each describe their key events as a HostKey; this
// unit turns them into key messages for KeyboardEvent and queues them (key_queue.h), so that the
// guest sees every press however fast. It knows no window system.
//
// Two mappings, chosen by the user (the KeyboardMode setting):
// - Characters (the default): a key types the character it types on the host's layout, through
//   the same table as typed text (character_keys.h): the guest gets the key, with Shift or AltGr,
//   that types that character on a Hungarian keyboard. A character the guest has no key for types
//   nothing. Keys without a character go by their meaning: Return, Backspace (the guest's
//   Delete), the arrows, Esc, Ctrl, Shift and the left Alt. Tab is the guest's Í. AltGr and Caps
//   Lock are the host's: their effect is in the characters.
// - Positions: every key by its physical place on a Hungarian keyboard (the key left of 1 is the
//   guest's 0, the three keys right of 0 are Ö, Ü and Ó, QWERTZ letters, and so on), for games.
//   Tab is Í as well, for keyboards without the 102nd key left of Y. The right Alt key is AltGr on
//   every layout, and the AltGr symbols belong to positions of the Hungarian layout (AltGr+Q is the
//   backslash). The left Alt key is Alt: with it the keys arrive as system keys. Control with Alt
//   is AltGr, as on Windows.
// In both, the numeric keypad's digits, operators and Enter type their characters; with Num Lock
// off its keys go by their meaning.
//
// F9 (reset), F11 (full screen), F5 and F8 (save and restore a snapshot), F6 (step back a second)
// and F12 (warp) are the
// window's, as are Ctrl+Shift+K (switch the mapping) and Ctrl+Shift+V (paste): they never reach
// the guest, and neither do the Ctrl and Shift held for the last two.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace vokrel {

struct KeyStep;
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
    // The character the key types now on the host's layout, with the host's Shift, AltGr and Caps
    // Lock; 0 for a key that types none (Return, Backspace, Esc, Tab, the arrows, modifiers, keys
    // pressed with Ctrl).
    char32_t character = 0;
    // The virtual-key code of what the key means on the host's layout now ('A'..'Z' for letter
    // keys, whatever the modifiers); 0 when none.
    int meaning = 0;
    bool altGr = false; // the host calls the key AltGr
};

enum class KeyboardMode : int32_t { Characters = 0, Positions = 1 };

// What the window does with a key itself.
enum class WindowKey { None, Reset, FullScreen, SaveSnapshot, LoadSnapshot, Warp, SwitchMode, Paste, Rewind };

// Most characters one paste types; the rest are skipped.
constexpr size_t PasteLimit = 65536;

class HostKeyboard {
public:
    explicit HostKeyboard(Machine& m) : m_(m) {}

    KeyboardMode Mode() const { return mode_; }
    // A switch lets go of every key first.
    void SetMode(KeyboardMode mode);

    // A key event. Auto-repeats are ignored: the guest scans the matrix and repeats by itself.
    WindowKey Press(const HostKey& key, bool autoRepeat);
    void Release(const HostKey& key, bool autoRepeat);

    // Every guest key up and every host key forgotten: the window lost the focus, and the keys
    // released meanwhile never reach it. Text being typed goes on.
    void ReleaseAll();

    // Types UTF-8 text through the key queue after every key is let go: line ends (CR LF, CR or
    // LF) are Return, a character the guest has no key for is skipped. Returns how many were.
    size_t Paste(std::string_view text);

private:
    // What a key pressed.
    struct Held {
        int code = 0;        // the key message's code, or the key of the stroke; 0: nothing
        bool shift = false;  // a stroke: with the guest Shift
        bool altGr = false;  // a stroke: through AltGr; otherwise: the AltGr key itself
        bool stroke = false; // it types a character rather than going by meaning or position
    };

    bool IsAltGr(const HostKey& key) const;
    Held Lookup(const HostKey& key) const;
    void Send(KeyStep& step, int virtualKey, bool down) const;
    void SendStroke(KeyStep& step, const Held& held, bool down) const;

    Machine& m_;
    KeyboardMode mode_ = KeyboardMode::Characters;
    bool leftAlt_ = false;
    bool altGr_ = false; // positions: the right Alt key is held
    int controls_ = 0;   // Control keys held
    int shifts_ = 0;     // Shift keys held
    // What each key pressed, by physical key (or by meaning when there is no known position), so
    // that its release lets go of the same whatever changed in between.
    std::unordered_map<int64_t, Held> held_;
};

} // namespace vokrel
