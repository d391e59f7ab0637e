#include "VclLook.h"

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

QFont Font(int pixelHeight, bool bold, bool underline) {
  // Liberation Sans has Arial's metrics, close to MS Sans Serif's, so the
  // columns of the list fit where they were designed to.
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

}  // namespace VclLook
