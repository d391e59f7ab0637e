/*
 * Builds a fixed-size dialog in code, places it on the primary screen and opens its two links
 * through the application's URL opener. The constructor creates the components before connecting
 * them, since the connections need the button and the link labels to exist. A click on a link runs
 * its handler inside app_.guard, and the handler takes its target from the label's own text. Each
 * component has the dialog or its panel as Qt parent and is freed with it.
 */
#include "about.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "AppServices.h"
#include "LinkLabel.h"
#include "Pictures.h"
#include "VclLook.h"

namespace {

using VclLook::Place;

LinkLabel* Link(QWidget* parent, const char* name, const QString& text, const Bounds& at) {
  auto* label = Place(new LinkLabel(text, parent), name, at);
  // Set before adjustSize, which measures the text in this font. Only the position in `at` lasts:
  // adjustSize replaces its width and height.
  label->setFont(VclLook::Font(13, false, true));
  VclLook::SetColor(label, QPalette::WindowText, VclLook::clBlue);
  label->setCursor(Qt::PointingHandCursor);
  label->adjustSize();  // the whole address shows and can be clicked
  return label;
}

}  // namespace

const QString TAboutBox::AuthorMail = QStringLiteral("kestrova@example.org");
const QString TAboutBox::AuthorWebPage = QStringLiteral("https://www.example.org/kestrova/");
const QString TAboutBox::CopyrightLine = QStringLiteral("Copyright © The Kestrova authors");

TAboutBox::TAboutBox(AppServices& app, QWidget* parent) : QDialog(parent), app_(app) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Kestrova"));
  setWindowIcon(Pictures::ProgramIcon());
  setFont(VclLook::Font(11));
  // Must precede the placing below, which takes width() and height() off the screen's area.
  setFixedSize(AboutLayout::ClientWidth, AboutLayout::ClientHeight);
  createComponents();
  connectHandlers();

  // At its designed place on the screen, kept on a smaller screen.
  QPoint place(713, 500);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // A box 300 wide on an area from 0 to 799 is moved from 713 to 799 - 300 = 499. On an area
    // narrower than the box the upper limit would fall below the lower one; qMax prevents that,
    // and the box starts at the left edge.
    place.setX(qBound(area.left(), place.x(), qMax(area.left(), area.right() - width())));
    place.setY(qBound(area.top(), place.y(), qMax(area.top(), area.bottom() - height())));
  }
  move(place);
}

void TAboutBox::createComponents() {
  Panel1 = Place(new QFrame(this), "Panel1", AboutLayout::Panel1);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);
  // Labels with no font of their own, such as Version, inherit this one.
  Panel1->setFont(VclLook::Font(13));
  VclLook::SetColor(Panel1, QPalette::WindowText, VclLook::clBlue);

  ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", AboutLayout::ProgramIcon);
  ProgramIcon->setPixmap(Pictures::ProgramIconPixmap());
  ProgramIcon->setScaledContents(true);

  ProductName = Place(new QLabel(QStringLiteral("Kestrova"), Panel1), "ProductName", AboutLayout::ProductName);
  ProductName->setFont(VclLook::Font(21, true));
  VclLook::SetColor(ProductName, QPalette::WindowText, VclLook::clLime);

  Version = Place(new QLabel(QStringLiteral("Version 1.0 - demo"), Panel1), "Version", AboutLayout::Version);
  VclLook::SetColor(Version, QPalette::WindowText, VclLook::clWindowText);

  // The "C" is a Latin capital; the rest of the first word is Cyrillic.
  Comments = Place(new QLabel(QStringLiteral("Cчитыватель  ключей  iButton  (Touch  Memory) "), Panel1),
                   "Comments", AboutLayout::Comments);
  Comments->setWordWrap(true);
  Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // SetColor turns on background filling for the Window role, so silver shows behind this text.
  VclLook::SetColor(Comments, QPalette::Window, VclLook::clSilver);
  VclLook::SetColor(Comments, QPalette::WindowText, VclLook::clWindowText);

  Copyright = Place(new QLabel(CopyrightLine, Panel1), "Copyright", AboutLayout::Copyright);
  Copyright->setAlignment(Qt::AlignCenter);
  VclLook::SetColor(Copyright, QPalette::Window, VclLook::clSilver);
  VclLook::SetColor(Copyright, QPalette::WindowText, VclLook::clWindowText);

  Label1 = Link(Panel1, "Label1", AuthorMail, AboutLayout::Label1);
  Label2 = Link(Panel1, "Label2", AuthorWebPage, AboutLayout::Label2);

  OKButton = Place(new QPushButton(QStringLiteral("OK"), this), "OKButton", AboutLayout::OKButton);
  OKButton->setDefault(true);
  OKButton->setFocus();
}

void TAboutBox::connectHandlers() {
  // accept() hides the dialog, which ends the exec() in ShowModal.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(Label1, &LinkLabel::clicked, this, [this] { app_.guard([this] { Label1Click(); }); });
  connect(Label2, &LinkLabel::clicked, this, [this] { app_.guard([this] { Label2Click(); }); });
}

void TAboutBox::ShowModal() {
  // A second showing of a box that is already open would nest; the open one
  // is enough.
  if (isVisible()) {
    return;
  }
  // Blocks until the dialog closes. The object survives, so a later call shows the same box again.
  exec();
}

void TAboutBox::Label1Click() {
  // The label shows a bare mail address, so the scheme is added here; the web label's text already
  // has one.
  app_.urlOpener().open(QUrl(QStringLiteral("mailto:") + Label1->text()));
}

void TAboutBox::Label2Click() {
  app_.urlOpener().open(QUrl(Label2->text()));
}
