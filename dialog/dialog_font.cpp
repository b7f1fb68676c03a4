#include "dialog_font.h"

#include <QFontDatabase>

namespace dialog_font {

QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // In pixels, like the window's geometry: the captions are laid out in pixels.
    font.setPixelSize(10);
    font.setStretch(QFont::Condensed);
    return font;
}

}  // namespace dialog_font
