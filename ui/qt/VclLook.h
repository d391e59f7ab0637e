#pragma once

#include <QColor>
#include <QFont>
#include <QLatin1String>
#include <QPalette>
#include <QWidget>

#include "Layout.h"

// The colours and fonts the windows were designed with.
namespace VclLook {

inline const QColor clGreen{0x00, 0x80, 0x00};
inline const QColor clLime{0x00, 0xFF, 0x00};
inline const QColor clBlue{0x00, 0x00, 0xFF};
inline const QColor clSilver{0xC0, 0xC0, 0xC0};
inline const QColor clWindowText{0x00, 0x00, 0x00};

// The system's face colour for buttons, panels and bars.
QColor clBtnFace();

// Sets one colour of a widget's palette. A background (QPalette::Window)
// colour is also painted, which widgets other than windows skip by default.
void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color);

// "MS Sans Serif" at a height in pixels, falling back to a sans serif font
// of like metrics, then to the system's own, where it is not installed.
QFont Font(int pixelHeight, bool bold = false, bool underline = false);

// Names a component and puts it at its designed place and size.
template <typename W>
W* Place(W* widget, const char* name, const Bounds& at) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(at.x, at.y, at.width, at.height);
  return widget;
}

}  // namespace VclLook
