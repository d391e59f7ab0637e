#include "VclLook.h"

#include <QFontDatabase>

namespace VclLook {

QColor clBtnFace() {
  return QPalette().color(QPalette::Button);
}

void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
  if (role == QPalette::Window) {
    widget->setAutoFillBackground(true);
  }
}

namespace {

// The windows' typeface: MS Sans Serif where it is installed, else the
// nearest that is. Liberation Sans has Arial's metrics, close to MS Sans
// Serif's, so the columns of the list fit where they were designed to.
// Chosen once: asking the font matcher for a family that is not installed
// makes it search every font for a fallback, for every font made.
const QString& Family() {
  static const QString family = [] {
    const QStringList wanted = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed")};
    for (const QString& name : wanted) {
      if (QFontDatabase::hasFamily(name)) return name;
    }
    return QString();  // the system's sans serif, by the style hint
  }();
  return family;
}

}  // namespace

QFont Font(int pixelHeight, bool bold, bool underline) {
  QFont font;
  if (!Family().isEmpty()) font.setFamily(Family());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

}  // namespace VclLook
