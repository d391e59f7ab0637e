// The floor for start-up, memory and idle CPU: a bare Qt Widgets main window
// of Kestrova's size, built the same way, with nothing in it.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.setFixedSize(444, 380);
  window.show();
  return QApplication::exec();
}
