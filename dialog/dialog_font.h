// The one font of the window and its message boxes: the platform's general font, in its
// condensed width where the platform has one, at a pixel size at which every caption fits
// the window's fixed layout.
#pragma once

#include <QFont>

namespace dialog_font {

QFont DialogFont();

}  // namespace dialog_font
