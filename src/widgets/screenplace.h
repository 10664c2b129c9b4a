#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QImage;
class QWidget;

namespace widgets {

// Shows a window over its whole screen. A bare X server has no window manager to honour
// the full-screen request, so the window is sized to the screen first.
void showOnWholeScreen(QWidget *window);

// Where the n-th (0-based) of several equal windows goes inside an area: side by side
// along the bottom, then row by row upwards; when the area is full, the next round starts
// a little higher and to the right, so no two windows ever cover each other exactly.
QPoint tiledPosition(int index, const QSize &window, const QRect &area);

// A text colour that stays readable on a picture: white on dark pictures, near-black on
// light ones (by the mean luminance of the picture).
QColor readableTextOn(const QImage &background);

// A picture the program shows: `appDir`/name, else the one shipped beside the program
// (`programDir`/name); empty when neither exists.
QString pictureFile(const QString &appDir, const QString &programDir, const QString &name);

} // namespace widgets
