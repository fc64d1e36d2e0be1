// "Beállítások": three tabs without pages and the choice to save the settings to emu.ini on OK.
#pragma once

#include <QDialog>

class QCheckBox;
class QTabWidget;

namespace vokrel {

struct Machine;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(Machine& m, QWidget* parent);

    // Control ids, used as object names ("id1001") so that tests find the controls.
    static constexpr int TabsId = 1014, SaveId = 1001;

    void accept() override;

private:
    Machine& m_;
    QTabWidget* tabs_;
    QCheckBox* save_;
};

} // namespace vokrel
