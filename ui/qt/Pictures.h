#pragma once

#include <QIcon>
#include <QPixmap>

// The windows' pictures, drawn for this program and built into it.
namespace Pictures {

// The program's 32 x 32 icon, also the windows' icon.
QIcon ProgramIcon();
QPixmap ProgramIconPixmap();
// The polling indicator, 16 x 16.
QPixmap Indicator();
// Tool button glyphs: two 16 x 16 images side by side, normal and disabled.
QIcon CutGlyph();
QIcon SaveGlyph();
QIcon HelpGlyph();
// The About button's one 16 x 16 image.
QIcon AboutGlyph();

}  // namespace Pictures
