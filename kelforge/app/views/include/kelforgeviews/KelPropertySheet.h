#pragma once
// A tabbed sheet of pages that leaves the keys of its window's shortcuts to the window: while
// a page has the focus, Copy, Paste and Delete of the main frame keep working. In What's This
// mode it takes no keys at all. Its frame is drawn once and copied while it stays the same.

#include <QTabWidget>

#include <memory>

class QKeyEvent;

namespace kel::forge::views {

class PaneCache;

class KelPropertySheet : public QTabWidget {
public:
    explicit KelPropertySheet(QWidget* parent = nullptr);
    ~KelPropertySheet() override;

    // Pages report their shortcut keys here first.
    void watch(QWidget* widget);
    // Whether a window around the sheet has a shortcut for the key.
    bool frameTakes(const QKeyEvent& event) const;
    // Whether a page leaves the key to the window: never in What's This mode.
    bool leavesKey(const QKeyEvent& event) const;
    // Whether the last paint copied the kept frame.
    bool frameCopied() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<PaneCache> m_pane;
};

}  // namespace kel::forge::views
