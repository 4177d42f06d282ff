#pragma once
// The frame of each of the document's three views: an MDI child whose caption keeps its own
// title, with neither a system menu nor a maximise button.

#include <QMdiSubWindow>

namespace kel::forge::doc {
class View;
}

namespace kel::forge::shell {

class KelChildFrame : public QMdiSubWindow {
public:
    // The frames' places in the main window: 0 Resources, 1 Properties, 2 Layout.
    enum Index { Resources = 0, Properties = 1, Layout = 2 };

    // A caption with a title and a minimise button; no system menu, no maximise button. (An
    // MDI window has the one caption style of its area: it cannot take a tool window's.)
    static constexpr Qt::WindowFlags kFrameFlags =
        Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint;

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
