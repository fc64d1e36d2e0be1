#include "ui/settings_dialog.h"

#include "core/machine.h"
#include "core/settings_file.h"
#include "platform/qt/qt_host.h"
#include "ui/dialog_units.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>

namespace vokrel {

namespace {

// Layout in dialog units.
constexpr int DialogWidth = 220, DialogHeight = 142;

} // namespace

SettingsDialog::SettingsDialog(Machine& m, QWidget* parent) : QDialog(parent), m_(m) {
    setWindowTitle(QString::fromUtf8("Beállítások"));
    setObjectName("settingsDialog");
    const DialogUnits du(font());
    setFixedSize(du.Size(DialogWidth, DialogHeight));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("id%1").arg(TabsId));
    for (const char* text : {"Alapgép", "Slot", "Cartridge"})
        tabs_->addTab(new QWidget, QString::fromUtf8(text));
    du.Place(tabs_, 7, 7, 206, 100);

    save_ = new QCheckBox(QString::fromUtf8("Beállítások mentése"), this);
    save_->setObjectName(QStringLiteral("id%1").arg(SaveId));
    save_->setChecked(false);
    du.Place(save_, 7, 112, 110, 10);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    du.Place(ok, 109, 121, 50, 14);
    auto* cancel = new QPushButton(QString::fromUtf8("Mégsem"), this);
    cancel->setObjectName("id2");
    du.Place(cancel, 163, 121, 50, 14);
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
}

void SettingsDialog::accept() {
    if (save_->isChecked()) {
        const bool saved = WriteSettingsFile(m_);
        ShowMessageBox(this, saved ? "Beállítások sikeresen elmentve." : "Beállítások elmentése sikertelen.",
                       "Beállítások", MessageIcon::Information);
    }
    QDialog::accept();
}

} // namespace vokrel
