/*
 * Holds helpers for placing and styling program windows: full-screen display, tiling of equal
 * windows inside an area, a text colour chosen from a picture's brightness, and lookup of a
 * picture file. The functions share no state and can be called in any order.
 */
#include "screenplace.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace widgets {

void showOnWholeScreen(QWidget *window)
{
    // A window not yet on a screen falls back to the primary screen; with no screen at all, only
    // the full-screen request is made.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        window->setGeometry(screen->geometry());
    window->showFullScreen();
}

QPoint tiledPosition(int index, const QSize &window, const QRect &area)
{
    constexpr int gap = 8, step = 32;
    // The qMax(1, …) guards keep zero-sized windows from dividing by zero and give at least one
    // column or row even when a window is larger than the area. Example: area 1920x1080, window
    // 400x300 gives 1928/408 = 4 columns and 1088/308 = 3 rows, so 12 windows fit in each round.
    const int columns = qMax(1, (area.width() + gap) / qMax(1, window.width() + gap));
    const int rows = qMax(1, (area.height() + gap) / qMax(1, window.height() + gap));
    const int n = qMax(0, index);
    const int round = n / (columns * rows), inRound = n % (columns * rows);
    // Continuing that example, index 13 is round 1, place 1: x = 408 + 32 = 440 and y = 1080 - 300
    // - 32 = 748, so it lands at (440, 748) from the area's top left.
    const int x = (inRound % columns) * (window.width() + gap) + (round * step) % qMax(1, area.width() / 2);
    // Rows fill from the bottom up: the top of a shared screen is where a program's main
    // window (the controller's) usually stands.
    const int row = inRound / columns;
    const int y =
        qMax(0, area.height() - (row + 1) * window.height() - row * gap - (round * step) % qMax(1, area.height() / 2));
    return area.topLeft() + QPoint(x, y);
}

QColor readableTextOn(const QImage &background)
{
    if (background.isNull())
        return Qt::white;
    // A small copy is enough for the mean and keeps big pictures cheap.
    const QImage small = background.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            const QRgb c = small.pixel(x, y);
            // These are the Rec. 709 luminance weights, giving a value from 0 to 255 for each
            // pixel; a mean above 140 counts as a light picture.
            sum += 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
        }
    const double mean = sum / (small.width() * small.height());
    return mean > 140 ? QColor(0x20, 0x10, 0x10) : QColor(Qt::white);
}

QString pictureFile(const QString &appDir, const QString &programDir, const QString &name)
{
    // appDir is tried before programDir, and an empty folder is skipped so that a bare name is
    // never resolved against the working directory.
    for (const QString &dir : {appDir, programDir}) {
        const QString path = QDir(dir).filePath(name);
        if (!dir.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace widgets
