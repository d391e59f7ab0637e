#include "Pictures.h"

// XPM is C source: the pictures are compiled in and read by Qt's own XPM
// reader, so no image format plugin is ever loaded for them.
#include "pictures/about.xpm"
#include "pictures/cut.xpm"
#include "pictures/help.xpm"
#include "pictures/indicator.xpm"
#include "pictures/kestrova.xpm"
#include "pictures/save.xpm"

namespace Pictures {

namespace {

QPixmap Xpm(const char* const* xpm) {
  return QPixmap::fromImage(QImage(xpm));
}

QIcon TwoImageGlyph(const char* const* xpm) {
  const QPixmap strip = Xpm(xpm);
  const int side = strip.height();
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, side, side), QIcon::Normal);
  icon.addPixmap(strip.copy(side, 0, side, side), QIcon::Disabled);
  return icon;
}

}  // namespace

QPixmap ProgramIconPixmap() { return Xpm(kestrova); }
QIcon ProgramIcon() { return QIcon(ProgramIconPixmap()); }
QPixmap Indicator() { return Xpm(indicator); }
QIcon CutGlyph() { return TwoImageGlyph(cut); }
QIcon SaveGlyph() { return TwoImageGlyph(save); }
QIcon HelpGlyph() { return TwoImageGlyph(help); }
QIcon AboutGlyph() { return QIcon(Xpm(about)); }

}  // namespace Pictures
