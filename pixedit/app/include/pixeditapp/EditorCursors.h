#pragma once
// The editor's pointer shapes: the tools' cursors drawn as 32 x 32 pictures (black lines on a
// white outline, so they show on any colour) with their hot spots; the arrow and the wait cursor
// are the system's.

#include <QCursor>
#include <QPoint>
#include <cstdint>

namespace kel::pixedit {

// The cursor of an editor cursor id (kCursor* of the tools); unknown ids give the arrow.
QCursor EditorCursor(std::int32_t id);
// The point of the 32 x 32 picture that lies on the pointer's position.
QPoint EditorCursorHotSpot(std::int32_t id);

}  // namespace kel::pixedit
