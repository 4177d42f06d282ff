#pragma once
// Undo records: each change the editor can undo applies itself again (Redo), reverts itself
// (Undo) and repaints what it touched (Refresh). Every record first restores the image's modified
// flag to what it saved: the flag before the change for Undo, 1 for Redo.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"

namespace kel::pixedit {

class CPixeditView;

class CAction {
public:
    virtual ~CAction() = default;
    // The record's display name.
    virtual std::string GetName(int arg) const = 0;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    virtual void Refresh() = 0;
};

// A record of a change to the view's layer: keeps the view (not owned) and the image's modified
// state before the change, and 1 as the state after it.
class CModifyAction : public CAction {
public:
    explicit CModifyAction(CPixeditView* view);
    std::string GetName(int arg) const override;
    void Redo() override;
    void Undo() override;
    void Refresh() override {}

    CPixeditView* m_pView;
    std::unique_ptr<std::array<std::int32_t, 2>> m_pSavedFlags;
};

// A rectangle of the layer before and after the change.
class CPixelAction : public CModifyAction {
public:
    // Null: the whole image.
    CPixelAction(CPixeditView* view, const raster::Rect* rect);
    void Redo() override;
    void Undo() override;
    // Repaints the rectangle.
    void Refresh() override;

    // The layer's pixels at the rectangle into the after (bAfter) or before bitmap.
    void Capture(bool bAfter);
    // That bitmap back into the layer at the rectangle.
    void Restore(bool bAfter);

    raster::Rect m_rect;
    std::unique_ptr<raster::Bitmap32> m_pBefore;
    std::unique_ptr<raster::Bitmap32> m_pAfter;
};

// Mirror and flip, each its own inverse.
class CFlipAction : public CModifyAction {
public:
    // Null area: the whole image.
    CFlipAction(CPixeditView* view, std::int32_t horizontal, std::int32_t vertical, const raster::Rect* area);
    void Redo() override;
    void Undo() override;
    void Refresh() override;

    std::int32_t m_horizontal;
    std::int32_t m_vertical;
    std::unique_ptr<raster::Rect> m_pArea;
};

// Rotation by the angle (degrees), undone by 360 minus it.
class CRotateAction : public CModifyAction {
public:
    CRotateAction(CPixeditView* view, std::int32_t angle, const raster::Rect& area);
    void Redo() override;
    void Undo() override;
    void Refresh() override;

    std::int32_t m_angle;
    raster::Rect m_area;
};

// The floating drawing hidden by a command without being committed: Redo hides it again, Undo
// shows it grabbed by its body.
class CDrawingAction : public CModifyAction {
public:
    explicit CDrawingAction(CPixeditView* view) : CModifyAction(view) {}
    std::string GetName(int arg) const override;
    void Redo() override;
    void Undo() override;
    // Repaints the drawing's bounds widened by 4 pixels.
    void Refresh() override;
};

// A drag of the floating drawing.
class CDrawingMoveAction : public CModifyAction {
public:
    CDrawingMoveAction(CPixeditView* view, std::int32_t dx, std::int32_t dy)
        : CModifyAction(view), m_dx(dx), m_dy(dy) {}
    std::string GetName(int arg) const override;
    void Redo() override;
    void Undo() override;
    // Nothing: the drag repainted both places.
    void Refresh() override {}

    std::int32_t m_dx;
    std::int32_t m_dy;
};

}  // namespace kel::pixedit
