#pragma once
// The Edit commands of a layer view on the editor's own clipboard history: Cut, Copy, Paste,
// Delete, Clear and Select All, and the placing of a clipboard entry as the floating drawing (a
// paste, a cut, an entry dropped onto the view). All of them wait while the view holds the mouse.

#include <cstdint>

#include "kelraster/Region.h"

namespace kel::pixedit {

class CPixeditView;
class CClipping;

inline constexpr std::int32_t kCmdCut = 33230;
inline constexpr std::int32_t kCmdCopy = 33240;
inline constexpr std::int32_t kCmdPaste = 33250;
inline constexpr std::int32_t kCmdDelete = 33260;
inline constexpr std::int32_t kCmdClear = 33270;
inline constexpr std::int32_t kCmdSelectAll = 33280;

// What LiftSelection does with the selected pixels besides lifting them.
enum class LiftMode { Copy, Cut, Delete };

// The selected pixels into a clip art: Copy puts it on the clipboard history; Cut also fills them
// with the colour (one undo step) and floats a copy in place; Delete only fills them. The
// selection goes in every case. False, with nothing done, without a selection that has pixels.
bool LiftSelection(CPixeditView& view, LiftMode mode, std::uint32_t colour);
void EditCut(CPixeditView& view);
void EditCopy(CPixeditView& view);
void EditPaste(CPixeditView& view);
void EditDelete(CPixeditView& view);
void EditClear(CPixeditView& view);
void EditSelectAll(CPixeditView& view);
// A clipboard entry dropped at the client point.
void DropClipping(CPixeditView& view, const CClipping& clipping, raster::Point point);
// The entry floats as the drawing, centred on the image point, grabbed by the Marquee (selected
// through the tool box); the drawing history goes and the undone image records with it.
void PlaceClipping(CPixeditView& view, const CClipping& clipping, raster::Point point);
// The six commands: enabled while the view does not hold the mouse. False for another id.
bool EditCommand(CPixeditView& view, std::int32_t id);
bool EditCommandEnabled(const CPixeditView& view, std::int32_t id);

}  // namespace kel::pixedit
