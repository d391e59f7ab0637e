/*
 * Loads pictures from the Qt resources anew at each call; QPixmap needs the application object to
 * exist first.
 */
#include "Pictures.h"

namespace Pictures {

namespace {

// The strip's height is the side of each square: a 32 by 16 strip gives x 0 to 15 for the enabled
// look and 16 to 31 for the disabled one.
QIcon TwoImageGlyph(const QString& file) {
  const QPixmap strip(file);
  const int side = strip.height();
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, side, side), QIcon::Normal);
  icon.addPixmap(strip.copy(side, 0, side, side), QIcon::Disabled);
  return icon;
}

}  // namespace

QPixmap ProgramIconPixmap() { return QPixmap(QStringLiteral(":/pictures/kestrova.xpm")); }
QIcon ProgramIcon() { return QIcon(ProgramIconPixmap()); }
QPixmap Indicator() { return QPixmap(QStringLiteral(":/pictures/indicator.xpm")); }
QIcon CutGlyph() { return TwoImageGlyph(QStringLiteral(":/pictures/cut.xpm")); }
QIcon SaveGlyph() { return TwoImageGlyph(QStringLiteral(":/pictures/save.xpm")); }
QIcon HelpGlyph() { return TwoImageGlyph(QStringLiteral(":/pictures/help.xpm")); }
QIcon AboutGlyph() { return QIcon(QPixmap(QStringLiteral(":/pictures/about.xpm"))); }

}  // namespace Pictures
