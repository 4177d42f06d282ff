#pragma once
// The serialisable classes of the drawing objects, for reading them from an archive by name.

#include "pixeditmodel/PixArchive.h"

namespace kel::pixedit {

// Every class of the drawing-object tree that is built so far.
const ClassRegistry& DrawingClasses();

}  // namespace kel::pixedit
