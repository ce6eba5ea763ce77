// Writes the application icon as a PNG for the desktop's icon theme, from the same drawing
// the program shows, so the two never differ.
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/qt/AppIcon.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (!torva::ui::DrawAppIcon().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
