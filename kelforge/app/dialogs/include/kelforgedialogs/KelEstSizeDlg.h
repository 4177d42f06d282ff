#pragma once
// "Estimating Size...": the byte count of the Kel file the workspace would give, generated in
// memory by the generator export and the simulator use; nothing is written.

#include <QDialog>

#include <cstddef>

class QLabel;
class QPushButton;

namespace kel::forge {
class KelLayout;
}

namespace kel::forge::dialogs {

class KelEstSizeDlg : public QDialog {
public:
    // Generates before the dialog is shown, so it opens with the result. A generation error
    // passes to the caller (no dialog then).
    explicit KelEstSizeDlg(KelLayout& layout, QWidget* parent = nullptr);

    std::size_t bytes() const { return m_bytes; }
    QLabel* sizeText() const { return m_text; }
    QPushButton* okButton() const { return m_ok; }

private:
    std::size_t m_bytes = 0;
    QLabel* m_text;
    QPushButton* m_ok;
};

}  // namespace kel::forge::dialogs
