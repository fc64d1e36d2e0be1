// The developer's debugger's breakpoints and watchpoints: the list (the "Debug" dialog's breakpoint
// first, as that dialog sets it, then every entry added here or by clicking the disassembly) with
// each entry's switch, place, block, condition, the hit it stops from and its hits so far; below
// it a row that adds an entry (kind, address or range, block and ROM page for an execution
// breakpoint, condition, stop from hit N) and the buttons that remove one or clear the counts.
// Addresses take symbols and expressions (debug_expression.h); a wrong field is named below.
#pragma once

#include "core/breakpoints.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vokrel {

struct Machine;

class BreakpointPanel : public QWidget {
    Q_OBJECT
public:
    BreakpointPanel(Machine& m, std::function<const SymbolTable*()> symbols, QWidget* parent);

    // Reads the list and the counts again.
    void Refresh();
    // The list as Refresh read it.
    const std::vector<Breakpoint>& List() const { return list_; }
    // Adds what the row holds; false (with the reason shown) when a field is wrong.
    bool Add();

    QTableWidget& Table() { return *table_; }
    QLineEdit& AddressField() { return *address_; }
    QLineEdit& EndField() { return *end_; }
    QLineEdit& ConditionField() { return *condition_; }
    QComboBox& KindBox() { return *kind_; }
    QSpinBox& StopAtBox() { return *stopAt_; }
    QString Problem() const;

signals:
    // The list changed here (the disassembly's marks follow).
    void changed();

private:
    void RemoveSelected();
    void KindChanged();

    Machine& m_;
    std::function<const SymbolTable*()> symbols_;
    QTableWidget* table_;
    QComboBox* kind_;
    QLineEdit* address_;
    QLineEdit* end_;
    QComboBox* memory_;
    QSpinBox* romPage_;
    QLineEdit* condition_;
    QSpinBox* stopAt_;
    QLabel* problem_;
    std::vector<Breakpoint> list_;
    bool filling_ = false;
};

} // namespace vokrel
