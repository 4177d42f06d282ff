#pragma once
// What the editor's panels share: the image they show and change, the canvas widget that takes
// the keyboard focus back and drops, and one signal per kind of change, which the frame's window
// raises when the image tells it and the panels raise after their own changes.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace kel::pixedit {

class PixeditImage;
class CPixeditView;

class PanelHub : public QObject {
    Q_OBJECT
public:
    explicit PanelHub(PixeditImage& image, QObject* parent = nullptr) : QObject(parent), m_image(image) {}

    PixeditImage& image() const { return m_image; }
    CPixeditView* activeView() const;
    QWidget* canvas() const { return m_canvas; }
    void setCanvas(QWidget* canvas) { m_canvas = canvas; }
    // The keyboard focus back to the canvas of the active layer.
    void focusView() const;
    // A canvas point as the active layer's client point (the rulers' margin taken off), and the
    // canvas brought up to date after a change of the layer.
    std::function<QPoint(QPoint)> toClient = [](QPoint point) { return point; };
    std::function<void()> refreshCanvas = [] {};
    // The pointer's button count (1 to 3) that the colour wells show.
    int mouseButtons = 3;

    // The tool box's colour area, the layer and clipboard lists and the previews repainted.
    void paletteChanged(bool lists) {
        emit coloursChanged();
        if (lists) {
            emit layersChanged();
            emit clipboardChanged();
        }
    }

signals:
    void coloursChanged();
    void layersChanged();
    void clipboardChanged();
    void imagePreviewChanged();
    void layerPreviewChanged();
    void toolSelected(int toolId);
    // The 100 ms update of the commands' states.
    void idleUpdate();

private:
    PixeditImage& m_image;
    QPointer<QWidget> m_canvas;
};

}  // namespace kel::pixedit
