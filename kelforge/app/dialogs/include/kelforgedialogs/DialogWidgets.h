#pragma once
// The widget dialogs over the settings and file properties logic, and the document commands
// that open them. Every control carries its id as object name.

#include <QDialog>

#include <map>

#include "kelforgedialogs/KelFilePropertiesDlg.h"
#include "kelforgedialogs/KelSettingsDlg.h"

namespace kel::forge::dialogs {

class KelSettingsDlgWidget : public QDialog {
public:
    KelSettingsDlgWidget(KelWorkspaceSettings& settings, const doc::SettingsProfile& profile,
                         int largestWidth, int largestHeight, QWidget* parent = nullptr);
    KelSettingsDlg& logic() { return m_logic; }
    QWidget* control(int id) const;
    void accept() override;

private:
    // Reads the controls into the logic; false with the framework's message on a bad number.
    bool readControls();
    void showValues();
    void showInvalid(const KelSettingsDlg::Invalid& invalid);
    void setAsDefault();

    KelSettingsDlg m_logic;
    std::map<int, QWidget*> m_controls;
    bool m_syncing = false;
};

class KelFilePropertiesDlgWidget : public QDialog {
public:
    KelFilePropertiesDlgWidget(doc::KelMixerDoc& document, QWidget* parent = nullptr);
    KelFilePropertiesDlg& logic() { return m_logic; }
    QWidget* control(int id) const;
    // The values collected by Update.
    const std::optional<KelFileProperties>& result() const { return m_result; }

private:
    void readControls();
    void showValues();
    void update();

    KelFilePropertiesDlg m_logic;
    std::map<int, QWidget*> m_controls;
    std::optional<KelFileProperties> m_result;
    bool m_syncing = false;
};

// The File Properties and Workspace Settings commands of document, with their dialogs on parent.
void installDialogCommands(doc::KelMixerDoc& document, QWidget* parent);

}  // namespace kel::forge::dialogs
