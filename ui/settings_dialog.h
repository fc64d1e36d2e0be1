// "Beállítások": the machine's configuration on three pages (Alapgép: the system ROMs and the ZX
// Spectrum card; Slot: the SD interface and the GameCard; Cartridge: the cartridge ROM and the
// real SD cartridge on the parallel port), and the choice to save the settings to emu.ini on OK.
// The pages show the settings in force. OK refuses what cannot be (both cards in one slot, say)
// before anything changes; otherwise it hands the changes to the emulation thread, which resets
// the machine once where they need it, and saves emu.ini when asked. "Mégsem" changes nothing.
#pragma once

#include "core/settings.h"
#include "core/settings_file.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QTabWidget;

namespace vokrel {

class FileChooser;
struct Machine;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `changed` collects the keys the user changed since the program started; a save writes them
    // besides the saved keys.
    SettingsDialog(Machine& m, SettingKeys& changed, FileChooser& files, QWidget* parent);

    // Control ids, used as object names ("id1001") so that tests find the controls. The controls
    // of the pages are named by the key they set ("GameCardSlot"), their "Tallózás..." buttons by
    // the key and "Browse".
    static constexpr int TabsId = 1014, SaveId = 1001;

    void accept() override;

private:
    // A control's value as an emu.ini line gives it.
    std::string ValueOf(size_t field) const;
    void Browse(size_t field);
    void ShowField(const std::string& key);

    Machine& m_;
    SettingKeys& changed_;
    FileChooser& files_;
    Settings shown_;                   // the settings in force when the dialog opened
    std::vector<QWidget*> controls_;   // one per field of the pages, in the table's order
    std::vector<std::string> initial_; // what each control showed at first
    QTabWidget* tabs_;
    QCheckBox* save_;
};

} // namespace vokrel
