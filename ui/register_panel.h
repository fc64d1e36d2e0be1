// The developer's debugger's registers: every Z80 register pair and the alternate set, I, R and
// the interrupt byte in hexadecimal, the eight bits of F as check boxes, in a fixed-pitch font.
// Editable while the machine is held: a field takes its new value when Enter is pressed or it
// loses the focus, a check box at once; each edit is reported with the whole register record.
#pragma once

#include "cpu/z80_state.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vokrel {

class RegisterPanel : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPanel(QWidget* parent);

    void Show(const Z80State& cpu);
    void SetEditable(bool editable);
    // Lines below the registers (the memory blocks, the clock).
    void SetNote(const QString& text);

    const Z80State& State() const { return cpu_; }
    // The field of a register by its name ("HL", "AF'", "I"), for tests.
    QLineEdit* Field(const QString& name) const;
    QCheckBox* Flag(int bit) const { return flags_[size_t(bit)]; }

signals:
    void edited(const Z80State& cpu);

private:
    struct Register {
        const char* name;
        int digits;
        uint16_t Z80State::*pair; // or null for the 8-bit ones
        uint8_t Z80State::*byte;
        QLineEdit* field;
    };
    void Take(Register& r);

    Z80State cpu_{};
    std::vector<Register> registers_;
    std::vector<QCheckBox*> flags_;
    QLabel* note_;
    bool editable_ = false;
};

} // namespace vokrel
