/*
 * Asks for the format version of a workspace and puts the choice into the settings, the file
 * properties and the profile. OK and the close box both go through accept() and so through
 * apply(), while Escape skips it. The "Do not show again" box works apart from that and is stored
 * at each click.
 */
#include "kelforgeshell/CVersionSelectDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kelforgeshell/FormatVersions.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

CVersionSelectDlg::CVersionSelectDlg(KelWorkspaceSettings& settings, KelFileProperties& properties,
                                     doc::SettingsProfile profile, QWidget* parent)
    : QDialog(parent),
      m_settings(settings),
      m_properties(properties),
      m_profile(std::move(profile)),
      m_radios(new QButtonGroup(this)),
      m_doNotShow(new QCheckBox(QStringLiteral("Do not show again"), this)) {
    setObjectName(QString::number(ids::kVersionDialog));
    setWindowTitle(QStringLiteral("Select Kel Version..."));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please select a Kel version to use:"), this));
    for (int row = 0; row < static_cast<int>(kFormatVersions.size()); ++row) {
        auto* radio = new QRadioButton(QString::fromUtf8(kFormatVersions[row].displayName), this);
        radio->setObjectName(QString::number(kFirstRadio + row));
        // The group id is the row in kFormatVersions, which selectedRow() gives back. The hidden
        // row 0 stays in the group, so the ids still match the table.
        m_radios->addButton(radio, row);
        layout->addWidget(radio);
        // The first version is no longer offered to new workspaces.
        if (row == 0) radio->hide();
    }
    m_radios->button(kPreselectedRow)->setChecked(true);
    auto* note = new QLabel(shellText(ids::kVersionNote), this);
    note->setObjectName(QString::number(kNote));
    note->setWordWrap(true);
    layout->addWidget(note);
    m_doNotShow->setObjectName(QString::number(kDoNotShow));
    layout->addWidget(m_doNotShow);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Stored at once, so the setting holds even when the dialog is then left with Escape.
    connect(m_doNotShow, &QCheckBox::clicked, this, [this](bool checked) {
        m_settings.showVersionDialog = !checked;
        m_profile.storeShowVersionDialog(m_settings);
    });
}

int CVersionSelectDlg::selectedRow() const {
    return m_radios->checkedId();
}

void CVersionSelectDlg::apply() {
    const int row = selectedRow();
    // checkedId() is -1 when no button is checked; the version then stays as it was.
    if (row >= 0 && row < static_cast<int>(kFormatVersions.size())) {
        const FormatVersion& version = kFormatVersions[row];
        m_properties.version = version.identifier;
        m_settings.majorVersion = version.major;
        m_settings.minorVersion = version.minor;
    }
    // Done for any row, and before store() so that the profile gets the new rate too.
    m_settings.setAudioRate(0);
    m_profile.store(m_settings);
}

void CVersionSelectDlg::accept() {
    apply();
    QDialog::accept();
}

// accept() hides the dialog, so the visibility test keeps a close of a hidden dialog from applying
// the choice again.
void CVersionSelectDlg::closeEvent(QCloseEvent* event) {
    // The close box chooses like OK; only Escape leaves everything as it was.
    if (isVisible()) accept();
    event->accept();
}

}  // namespace kel::forge::shell
