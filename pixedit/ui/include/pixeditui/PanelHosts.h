#pragma once
// The panels' hosts and the bars of the frame window that hold them. A host knows its inner panel
// and the size it wants; a caption host adds a check button across its top that collapses it (and
// tells its bar through sectionMessage, wParam and lParam of the section message). The tool box
// bar docks on the left edge only, the panels bar (the Color, Layer and Clipboard sections) on the
// right only; the preview bars never dock.

#include <QDockWidget>
#include <QWidget>

#include "pixeditui/PanelLayout.h"

class QFrame;
class QPushButton;

namespace kel::pixedit {

class CClipboardPanel;
class CColorPanel;
class CLayerPanel;
class CToolBoxPanel;
class PanelHub;

class CPanelDlg : public QWidget {
    Q_OBJECT
public:
    CPanelDlg(PanelHub& hub, QWidget* parent = nullptr) : QWidget(parent), m_hub(hub) {}
    virtual QSize GetPreferredSize() const = 0;
    QWidget* innerPanel() const { return m_inner; }

protected:
    // Enter and Esc never close a panel.
    void keyPressEvent(QKeyEvent* event) override;

    PanelHub& m_hub;
    QWidget* m_inner = nullptr;
};

class CCaptionPanelDlg : public CPanelDlg {
    Q_OBJECT
public:
    CCaptionPanelDlg(PanelHub& hub, const QString& caption, QWidget* parent = nullptr);
    QPushButton* captionButton() const { return m_caption; }
    QSize GetPreferredSize() const override;

signals:
    // The section message: the host now collapsed (true) or expanded.
    void sectionMessage(bool collapsed, QWidget* host);

protected:
    void setInner(QWidget* inner, QSize innerSize);
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_frame;
    QPushButton* m_caption;
    QSize m_innerSize;
};

class CColorPanelHost : public CCaptionPanelDlg {
    Q_OBJECT
public:
    explicit CColorPanelHost(PanelHub& hub, QWidget* parent = nullptr);
    CColorPanel* panel() const;
};

class CLayerPanelHost : public CCaptionPanelDlg {
    Q_OBJECT
public:
    explicit CLayerPanelHost(PanelHub& hub, QWidget* parent = nullptr);
    CLayerPanel* panel() const;
};

class CClipboardPanelHost : public CCaptionPanelDlg {
    Q_OBJECT
public:
    explicit CClipboardPanelHost(PanelHub& hub, QWidget* parent = nullptr);
    CClipboardPanel* panel() const;
};

class CToolBoxHost : public CPanelDlg {
    Q_OBJECT
public:
    explicit CToolBoxHost(PanelHub& hub, QWidget* parent = nullptr);
    CToolBoxPanel* panel() const;
    QSize GetPreferredSize() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A docking bar of fixed size from its content; floating it is never smaller than the platform's
// smallest window, and a double click on its title toggles docked and floating.
class CPanelBar : public QDockWidget {
    Q_OBJECT
public:
    CPanelBar(const QString& title, Qt::DockWidgetArea area, QWidget* parent = nullptr);
    Qt::DockWidgetArea dockArea() const { return m_area; }

private:
    Qt::DockWidgetArea m_area;
};

class CToolBoxBar : public CPanelBar {
    Q_OBJECT
public:
    CToolBoxBar(PanelHub& hub, const QString& title, QWidget* parent = nullptr);
    CToolBoxHost* host() const { return m_host; }

private:
    CToolBoxHost* m_host;
};

// The three sections stacked, Color, Layer and Clipboard from the top.
class CSectionBar : public CPanelBar {
    Q_OBJECT
public:
    CSectionBar(PanelHub& hub, QWidget* parent = nullptr);
    CColorPanelHost* colorHost() const { return m_color; }
    CLayerPanelHost* layerHost() const { return m_layer; }
    CClipboardPanelHost* clipboardHost() const { return m_clipboard; }
    const SectionLayout& layout() const { return m_layout; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSection(bool collapsed, QWidget* host);
    void place();
    // The sections above the last one and the last one's caption.
    int minimumBodyHeight() const;

    QWidget* m_body;
    SectionLayout m_layout;
    CColorPanelHost* m_color;
    CLayerPanelHost* m_layer;
    CClipboardPanelHost* m_clipboard;
    std::vector<CCaptionPanelDlg*> m_sections;
};

}  // namespace kel::pixedit
