#pragma once
// The DLS configuration dialog (dialog 228) over the working copy of one MIDI resource's DLS
// entries: the DLS files in bank order with their instruments, the preset catalogue with check
// boxes, and the buttons and keys of the file operations. The bookkeeping is DlsConfiguration's;
// after OK the caller takes the rewritten entries, changes(), numbering() and channels().

#include <QDialog>
#include <QIcon>

#include <map>
#include <memory>

#include "kelforgedls/DlsConfiguration.h"

class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kel::forge::dls {

class CKELEditMidiDLSDialog : public QDialog, private DlsDialogUi {
public:
    static constexpr int kDialogId = 228;
    static constexpr int kFileTreeId = 1275;
    static constexpr int kPresetTreeId = 1358;
    // The file tree's images.
    enum Image { FileImage = 0, DrumImage = 1, MelodicImage = 2 };
    static constexpr int kFillDelayMs = 50;

    // ui, when given, shows the messages and prompts in place of the dialog's own boxes.
    CKELEditMidiDLSDialog(std::vector<std::unique_ptr<KelDlsEntry>>& entries, DlsNumberingList numbering,
                          DlsChannelPrograms channels, QWidget* parent = nullptr, DlsDialogUi* ui = nullptr);
    ~CKELEditMidiDLSDialog() override;

    static QIcon image(Image which);

    const std::vector<DlsChannelChange>& changes() const { return m_config.changes(); }
    const DlsNumberingList& numbering() const { return m_config.numbering(); }
    const DlsChannelPrograms& channels() const { return m_config.channels(); }

    QTreeWidget* fileTree() const { return m_files; }
    QTreeWidget* presetTree() const { return m_presets; }
    QPushButton* button(int id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tell(std::uint32_t id, const std::string& text) override;
    bool ask(std::uint32_t id, const std::string& text) override;
    std::optional<std::string> openDlsFile() override;
    std::optional<std::string> saveDlsFile(const std::string& proposal) override;
    void setWaitCursor(bool on) override;

    void fill();
    void run(void (DlsConfiguration::*operation)());
    void listFiles();
    void showTicks();
    void presetChanged(QTreeWidgetItem* item);
    QTreeWidgetItem* addPresetItem(PresetItem& preset, QTreeWidgetItem* parent);

    DlsDialogUi* m_ui;
    DlsConfiguration m_config;
    QTreeWidget* m_files;
    QTreeWidget* m_presets;
    QTimer* m_fillTimer;
    std::map<int, QPushButton*> m_buttons;
    std::map<QTreeWidgetItem*, PresetItem*> m_presetItems;
    bool m_showing = false;
    bool m_waiting = false;
};

}  // namespace kel::forge::dls
