#pragma once
// The channel list of the Edit MIDI dialog (control 1015): a tree widget of 16 rows over
// KelChannelList, with an HQ check box per row from format 5.10 on, 23-pixel rows with grid
// lines, and the editors laid over the selected row's cells.

#include <QComboBox>
#include <QSpinBox>
#include <QTreeWidget>

#include <functional>

#include "kelforgemidi/KelChannelList.h"

namespace kel::forge::midi {

// An integer box that lets any integer be typed and, when editing ends, refuses one outside its
// range with the framework's message and goes back to its value.
class KelRangeSpinBox : public QSpinBox {
public:
    using Refusal = std::function<void(const std::string& message)>;
    KelRangeSpinBox(int low, int high, Refusal refusal, QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Refuses typed text outside the range; true when the text may stand.
    void check();
    Refusal m_refusal;
};

class KelEditMidiListCtrl : public QTreeWidget {
public:
    static constexpr int kControlId = 1015;
    static constexpr int kGeneralMidiBoxId = 1214;
    static constexpr int kVolumeId = 1215;
    static constexpr int kPanId = 1217;
    static constexpr int kBankBoxId = 1290;
    static constexpr int kDlsBoxId = 1291;
    static constexpr int kRowHeight = 23;
    static constexpr int kFontPixels = 15;

    enum class Column { Hq, Channel, Volume, PanPot, Bank, Instrument, Last };

    // mode answers the dialog's polyphony selection; refusal shows a range message.
    KelEditMidiListCtrl(KelChannelList& rows, std::function<int()> mode, KelRangeSpinBox::Refusal refusal,
                        QWidget* parent = nullptr);

    // The columns, the rows and the editors; once.
    void createColumnsAndRows();
    // Shows the rows' texts, marks and editors as the list's rules left them.
    void refresh();

    // The column's index, -1 for the HQ column without the HQ flag.
    int column(Column c) const;
    QWidget* editor(int id) const;
    QComboBox* bankBox() const { return m_bank; }
    QComboBox* generalMidiBox() const { return m_generalMidi; }
    QComboBox* dlsBox() const { return m_dls; }
    KelRangeSpinBox* volumeBox() const { return m_volume; }
    KelRangeSpinBox* panBox() const { return m_pan; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void selectionMoved();
    void itemChangedByUser(QTreeWidgetItem* item, int column);
    void placeEditors();
    QRect cell(int row, Column c) const;
    template <typename F>
    void userAction(F action);

    KelChannelList& m_rows;
    std::function<int()> m_mode;
    QComboBox* m_bank = nullptr;
    QComboBox* m_generalMidi = nullptr;
    QComboBox* m_dls = nullptr;
    KelRangeSpinBox* m_volume = nullptr;
    KelRangeSpinBox* m_pan = nullptr;
    bool m_syncing = false;
};

}  // namespace kel::forge::midi
