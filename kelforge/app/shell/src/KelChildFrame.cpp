/*
 * A child frame of the MDI area that holds one view and takes its name and title from its index.
 */
#include "kelforgeshell/KelChildFrame.h"

#include "kelforgedoc/Document.h"
#include "kelforgeshell/ShellIds.h"
#include "kelforgeshell/ShellText.h"

namespace kel::forge::shell {

KelChildFrame::KelChildFrame(int index, QWidget* view)
    : QMdiSubWindow(nullptr,
                    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      m_index(index) {
    // The index is added to the first title's id: index 2 gives text 144.
    setObjectName(shellText(ids::kFrameTitles + index));
    setWindowTitle(shellText(ids::kFrameTitles + index));
    setWidget(view);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// Null when the held widget is not a doc::View.
doc::View* KelChildFrame::view() const {
    return dynamic_cast<doc::View*>(widget());
}

}  // namespace kel::forge::shell
