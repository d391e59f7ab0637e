#pragma once

#include <QLabel>

// A label that can be clicked, like a link: hand cursor, clicked() on a
// left-button release over it.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
