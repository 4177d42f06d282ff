#pragma once
// The dialog that lets the author pick the format version of a new workspace. OK and the
// close box both apply the choice, store the whole settings record as the next default and
// end with Accepted; only Escape ends without a change. "Do not show again" is stored at once.

#include <QDialog>

#include "kelforge/KelFileProperties.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "kelforgedoc/SettingsProfile.h"

class QButtonGroup;
class QCheckBox;
class QLabel;

namespace kel::forge::shell {

class CVersionSelectDlg : public QDialog {
public:
    static constexpr int kFirstRadio = 4001;
    static constexpr int kNote = 1182;
    static constexpr int kDoNotShow = 1027;
    static constexpr int kPreselectedRow = 7;

    CVersionSelectDlg(KelWorkspaceSettings& settings, KelFileProperties& properties,
                      doc::SettingsProfile profile, QWidget* parent = nullptr);

    // The selected row of the version table, -1 for none.
    int selectedRow() const;

    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void apply();

    KelWorkspaceSettings& m_settings;
    KelFileProperties& m_properties;
    doc::SettingsProfile m_profile;
    QButtonGroup* m_radios;
    QCheckBox* m_doNotShow;
};

}  // namespace kel::forge::shell
