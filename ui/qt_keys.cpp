#include "ui/qt_keys.h"

#include "core/keyboard.h"

#include <QKeyEvent>

namespace vokrel {

using namespace key;
using namespace hostkey;

int VirtualKeyOfQtKey(int qtKey, bool keypad) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? VkNumpad0 : '0') + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VkF1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Escape: return Escape;
    case Qt::Key_Tab: return Oem102; // as by position
    case Qt::Key_Backspace: return Back;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Return;
    case Qt::Key_Insert: return Insert;
    case Qt::Key_Delete: return Delete;
    case Qt::Key_Home: return Home;
    case Qt::Key_End: return End;
    case Qt::Key_Left: return Left;
    case Qt::Key_Up: return Up;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    case Qt::Key_PageUp: return VkPageUp;
    case Qt::Key_PageDown: return VkPageDown;
    case Qt::Key_Shift: return Shift;
    case Qt::Key_Control: return Control;
    case Qt::Key_Alt: return Menu;
    case Qt::Key_CapsLock: return Capital;
    case Qt::Key_Space: return Space;
    case Qt::Key_Comma: return keypad ? VkDecimal : OemComma;
    case Qt::Key_Period: return keypad ? VkDecimal : OemPeriod;
    case Qt::Key_Minus: return keypad ? VkSubtract : OemMinus;
    case Qt::Key_Plus: return VkAdd;
    case Qt::Key_Asterisk: return VkMultiply;
    case Qt::Key_Slash: return VkDivide;
    default: return 0;
    }
}

HostKey HostKeyOf(const QKeyEvent& event) {
    HostKey key;
    // Qt's scan code on Linux is the X11 key code: the input-event (evdev) code plus 8. Events made
    // up by a program may carry none.
    const quint32 scan = event.nativeScanCode();
    key.evdev = scan >= 8 ? scan - 8 : 0;
    const int qtKey = event.key();
    // One character, and none for the control characters of Return, Tab, Backspace, Esc, Delete
    // and keys pressed with Ctrl.
    const QList<uint> text = event.text().toUcs4();
    if (text.size() == 1 && text[0] >= 0x20 && text[0] != 0x7F) key.character = char32_t(text[0]);
    // A dead key that composes nothing here (no input method) types its own spacing character.
    if (text.isEmpty()) {
        switch (qtKey) {
        case Qt::Key_Dead_Circumflex: key.character = U'^'; break;
        case Qt::Key_Dead_Tilde: key.character = U'~'; break;
        case Qt::Key_Dead_Grave: key.character = U'`'; break;
        default: break;
        }
    }
    key.meaning = VirtualKeyOfQtKey(qtKey, event.modifiers().testFlag(Qt::KeypadModifier));
    key.altGr = qtKey == Qt::Key_AltGr;
    return key;
}

} // namespace vokrel
