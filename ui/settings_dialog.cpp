/*
 * Builds the settings form from the settings_pages tables and applies what the user changed. Each
 * control is created from one Fields entry and kept at the same index in controls_, which ValueOf,
 * Browse and ShowField rely on. Values come from shown_, the settings in force when the dialog
 * opened, and initial_ records what each control showed at first. accept hands over only the
 * fields whose value differs, checks them with SettingsProblem, runs them on the emulation thread
 * and may write the settings file.
 */
#include "ui/settings_dialog.h"

#include "core/emulation.h"
#include "core/machine.h"
#include "core/settings_change.h"
#include "platform/qt/qt_host.h"
#include "ui/dialog_units.h"
#include "ui/file_chooser.h"
#include "ui/qt_text.h"
#include "ui/settings_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

namespace vokrel {

namespace {

// Layout in dialog units.
constexpr int SettingsWidth = 294, SettingsHeight = 215;

using namespace settings_pages;
using Kind = SettingsFieldKind;
// Sizes and offsets in dialog units shared by every field row.
constexpr int ButtonGap = 4, ButtonWidth = 50, RowHeight = 14, CheckHeight = 10;
constexpr int GroupX = 6, GroupWidth = 264;

} // namespace

SettingsDialog::SettingsDialog(Machine& m, SettingKeys& changed, FileChooser& files, QWidget* parent)
    : QDialog(parent), m_(m), changed_(changed), files_(files), shown_(SettingsInForce(m)) {
    setWindowTitle(QString::fromUtf8(Caption));
    setObjectName("settingsDialog");
    const DialogUnits du(font());
    setFixedSize(du.Size(SettingsWidth, SettingsHeight));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("id%1").arg(TabsId));
    std::vector<QWidget*> pages;
    for (const char* title : PageTitles) {
        pages.push_back(new QWidget);
        tabs_->addTab(pages.back(), QString::fromUtf8(title));
    }
    du.Place(tabs_, 7, 7, 280, 166);
    // Group frames are placed on their page from the table; the fields are placed on the same page
    // separately, not inside the frame.
    for (const SettingsGroup& g : Groups) {
        auto* frame = new QGroupBox(QString::fromUtf8(g.title), pages[size_t(g.page)]);
        du.Place(frame, GroupX, g.y, GroupWidth, g.height);
    }

    const SettingsTableType table = SettingsTable(shown_);
    for (size_t i = 0; i < std::size(Fields); ++i) {
        const SettingsField& f = Fields[i];
        QWidget* page = pages[size_t(f.page)];
        // Each setting is turned to the same text form ValueOf returns, such as TRUE or FALSE for
        // a check box.
        const std::string value = SettingValueText(*FindSetting(table, f.key));
        QWidget* control = nullptr;
        switch (f.kind) {
        case Kind::Check: {
            auto* box = new QCheckBox(QString::fromUtf8(f.text), page);
            box->setChecked(value == "TRUE");
            // A check box is shorter than a row and is centred in it: (14 - 10) / 2 = 2 units
            // lower.
            du.Place(box, f.x, f.y + (RowHeight - CheckHeight) / 2, f.width, CheckHeight);
            control = box;
            break;
        }
        case Kind::Slot: {
            auto* combo = new QComboBox(page);
            for (const char* text : SlotTexts) combo->addItem(QString::fromUtf8(text));
            const int slot = std::atoi(value.c_str());
            // Combo entry 0 stands for any slot SlotFitted rejects; slot 2 shows entry 3, and
            // ValueOf turns entry 0 into -1.
            combo->setCurrentIndex(SlotFitted(slot) ? slot + 1 : 0);
            control = combo;
            break;
        }
        case Kind::File:
        case Kind::Address: {
            auto* edit = new QLineEdit(Utf8(value), page);
            if (f.kind == Kind::Address) {
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("(0[xX])?[0-9A-Fa-f]{0,4}")), edit));
            }
            control = edit;
            break;
        }
        }
        control->setObjectName(QString::fromUtf8(f.key));
        if (f.kind != Kind::Check) {
            du.Place(control, f.x, f.y, f.width, RowHeight);
            auto* label = new QLabel(QString::fromUtf8(f.text), page);
            label->setBuddy(control);
            // The label spans from LabelX up to 2 units before its control.
            du.Place(label, LabelX, f.y, f.x - LabelX - 2, RowHeight);
        }
        if (f.kind == Kind::File) {
            auto* browse = new QPushButton(QString::fromUtf8("Tallózás..."), page);
            browse->setObjectName(QString::fromUtf8(f.key) + "Browse");
            du.Place(browse, f.x + f.width + ButtonGap, f.y, ButtonWidth, RowHeight);
            connect(browse, &QPushButton::clicked, this, [this, i] { Browse(i); });
        }
        // controls_[i] belongs to Fields[i]; the loop above pushes one control per entry, in
        // order.
        controls_.push_back(control);
    }
    // initial_ is read back from the controls rather than from the settings, so an untouched
    // control compares equal in accept even when it could not show the stored value exactly.
    for (size_t i = 0; i < controls_.size(); ++i) initial_.push_back(ValueOf(i));

    save_ = new QCheckBox(QString::fromUtf8("Beállítások mentése"), this);
    save_->setObjectName(QStringLiteral("id%1").arg(SaveId));
    save_->setChecked(false);
    du.Place(save_, 7, 179, 120, 10);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    du.Place(ok, 183, 194, 50, 14);
    auto* cancel = new QPushButton(QString::fromUtf8("Mégsem"), this);
    cancel->setObjectName("id2");
    du.Place(cancel, 237, 194, 50, 14);
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
}

std::string SettingsDialog::ValueOf(size_t field) const {
    QWidget* control = controls_[field];
    switch (Fields[field].kind) {
    case Kind::Check: return static_cast<QCheckBox*>(control)->isChecked() ? "TRUE" : "FALSE";
    // Entry 0 gives -1, entry 3 gives slot 2.
    case Kind::Slot: return std::to_string(static_cast<QComboBox*>(control)->currentIndex() - 1);
    case Kind::File:
    case Kind::Address: break;
    }
    return static_cast<QLineEdit*>(control)->text().toStdString();
}

// A file inside the start directory is named relative to it, as the settings name the firmware's
// images; any other by its full path.
void SettingsDialog::Browse(size_t field) {
    auto* edit = static_cast<QLineEdit*>(controls_[field]);
    const QDir start(QString::fromStdString(m_.StartDirectory));
    // An empty field opens the chooser with no current file; otherwise a relative name is resolved
    // against the start directory.
    const QString current = edit->text().isEmpty() ? QString() : start.absoluteFilePath(edit->text());
    if (!files_.ChooseFile(this, FileKind::Rom, current)) return;
    const QString chosen = files_.Path(FileKind::Rom);
    const QString relative = start.relativeFilePath(chosen);
    // With start directory /a, choosing /a/rom/x.rom stores rom/x.rom, while /b/x.rom, relative
    // ../b/x.rom, is stored as the full path.
    edit->setText(relative.startsWith("../") ? chosen : relative);
}

void SettingsDialog::ShowField(const std::string& key) {
    for (size_t i = 0; i < std::size(Fields); ++i) {
        if (Fields[i].key != key) continue;
        // Switches to the field's page before focusing, since a control on a hidden page cannot
        // take the focus visibly.
        tabs_->setCurrentIndex(Fields[i].page);
        controls_[i]->setFocus();
    }
}

void SettingsDialog::accept() {
    // Only what the user changed is handed over: a value the pages cannot show as it stands (slot
    // 7, a name that is no UTF-8) stays as it is while its control is left alone.
    SettingChanges changes;
    for (size_t i = 0; i < controls_.size(); ++i) {
        std::string value = ValueOf(i);
        if (value != initial_[i]) changes.push_back({Fields[i].key, std::move(value)});
    }
    std::string key;
    const std::string problem = SettingsProblem(shown_, changes, key);
    // On a problem the dialog stays open on the offending field and nothing is applied or saved.
    if (!problem.empty()) {
        ShowField(key);
        ShowMessageBox(this, problem, Caption, MessageIcon::Error);
        return;
    }
    const SettingKeys changed = ChangedKeys(shown_, changes);
    if (!changed.empty()) {
        // changed_ collects keys across every accepted dialog, and WriteSettingsFile below is
        // given the whole set.
        changed_.insert(changed.begin(), changed.end());
        // The changes are captured by copy, so the lambda does not depend on this dialog once it
        // has closed.
        RunOnEmulationThread(m_, [changes](Machine& m) { ApplySettings(m, changes); });
    }
    if (save_->isChecked()) {
        // The file is written from the opening settings plus these changes, even when nothing
        // changed.
        Settings next = shown_;
        StoreSettings(next, changes);
        const bool saved = WriteSettingsFile(next, m_.StartDirectory, changed_);
        ShowMessageBox(this, saved ? "Beállítások sikeresen elmentve." : "Beállítások elmentése sikertelen.",
                       Caption, MessageIcon::Information);
    }
    QDialog::accept();
}

} // namespace vokrel
