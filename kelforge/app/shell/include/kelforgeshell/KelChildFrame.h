#pragma once
// The frame of each of the document's three views: an MDI child with a small tool caption
// that keeps its own title, and neither a system menu nor a maximise button.

#include <QMdiSubWindow>

namespace kel::forge::doc {
class View;
}

namespace kel::forge::shell {

class KelChildFrame : public QMdiSubWindow {
public:
    // The frames' places in the main window: 0 Resources, 1 Properties, 2 Layout.
    enum Index { Resources = 0, Properties = 1, Layout = 2 };

    // view: the frame's widget (owned from now on); it is also the document's view when it
    // is a doc::View.
    KelChildFrame(int index, QWidget* view);

    int index() const { return m_index; }
    // The document's view of this frame, or null.
    doc::View* view() const;

private:
    int m_index;
};

}  // namespace kel::forge::shell
