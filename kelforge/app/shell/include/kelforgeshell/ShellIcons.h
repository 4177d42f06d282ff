#pragma once
// The application's pictures, drawn for the suite: icon 128 and the buttons of toolbar 128.

#include <QIcon>
#include <QImage>

#include <cstdint>

namespace kel::forge::shell {

QIcon applicationIcon();
// A toolbar button of 16 x 15 pixels; a null image for a command without a button.
QImage toolButtonImage(std::uint32_t id);

}  // namespace kel::forge::shell
