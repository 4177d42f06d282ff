#pragma once
// A report-view list whose sub-items (the columns after the first) are edited in place: the first
// click on a row selects it, a click on a sub-item of the focused row opens a CInPlaceEdit there.
// Its header refuses column resizing.

#include <QPoint>
#include <QTableWidget>
#include <functional>

namespace kel::pixedit {

class CFixedHeaderCtrl;
class CInPlaceEdit;

class CEditableListCtrl : public QTableWidget {
    Q_OBJECT
public:
    // Makes the editor of a cell (item, column, the cell's text); unset: a CInPlaceEdit.
    using EditClass = std::function<CInPlaceEdit*(int item, int column, const QString& text)>;

    explicit CEditableListCtrl(QWidget* parent = nullptr);

    void SetEditClass(EditClass editClass) { m_editClass = std::move(editClass); }
    // The row under a viewport point, -1 for none; its column in *column.
    int HitTestEx(const QPoint& point, int* column) const;
    // Opens the editor on a cell; null for a row that does not exist or a column that does not or
    // is 4 pixels wide or narrower.
    CInPlaceEdit* EditSubLabel(int item, int column);
    CFixedHeaderCtrl* header() const { return m_header; }

    // From the editor as it ends: the text, or none when it was cancelled.
    void OnEndLabelEdit(int item, int subItem, const QString* text);

signals:
    // An in-place edit ended; `stored` is false when it was cancelled.
    void endLabelEdit(int item, int subItem, const QString& text, bool stored);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<int> columnWidths() const;

    CFixedHeaderCtrl* m_header;
    EditClass m_editClass;
};

}  // namespace kel::pixedit
