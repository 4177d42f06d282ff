#pragma once
// kelstage's own icons: the big one (127) and the small one (135), drawn in code.

#include <QByteArray>
#include <QIcon>

namespace kel::stage {

QIcon bigIcon();
QIcon smallIcon();
// The big icon as a 48 x 48 PNG file for the desktop's icon theme.
QByteArray iconPng();

}  // namespace kel::stage
