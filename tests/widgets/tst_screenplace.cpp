/*
 * Checks three screen helpers on fixed inputs: where the i-th window of a given size goes in a
 * screen area, which text colour reads well on a picture, and which of two folders supplies a
 * named picture. Each test builds its own inputs and shares no state with the others.
 */
#include "widgets/screenplace.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace widgets;

// Placing windows on a screen no window manager looks after, and reading texts on pictures.
class TestScreenPlace : public QObject {
    Q_OBJECT

private slots:
    // Terminals 1 … n of one computer: none covers another, all on the screen, the first
    // ones along the bottom.
    void tilesNeverCoverEachOther_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("count");
        QTest::newRow("two terminals") << QSize(532, 124) << 2;
        QTest::newRow("a full screen of logins") << QSize(274, 150) << 20;
        QTest::newRow("more windows than places") << QSize(700, 500) << 5;
    }
    void tilesNeverCoverEachOther()
    {
        QFETCH(QSize, window);
        QFETCH(int, count);
        const QRect area(0, 0, 1280, 800);
        QVector<QRect> placed;
        for (int i = 0; i < count; ++i) {
            const QRect r(tiledPosition(i, window, area), window);
            // A window taller than half the area, such as 500 of 800 in the last row, may reach
            // past the edge; any smaller one must lie wholly inside.
            QVERIFY2(area.contains(r) || window.height() * 2 > area.height(), qPrintable(QString::number(i)));
            for (const QRect &other : qAsConst(placed))
                QVERIFY2(r.topLeft() != other.topLeft(), qPrintable(QString::number(i)));
            // Overlap is only checked while whole-window cells remain: 1280/274=4 columns times
            // 800/150=5 rows gives 20, so all twenty logins must be disjoint, while 700 by 500
            // gives 1 and no pair is ever checked.
            if (placed.size() < area.width() / window.width() * (area.height() / window.height()))
                for (const QRect &other : qAsConst(placed))
                    QVERIFY(!r.intersects(other));
            placed << r;
        }
        // The first tile rests on the area's bottom edge, row 799.
        QCOMPARE(placed.first().bottom(), area.bottom());
    }

    void textColourOnPictures_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("maroon") << QColor(0x80, 0, 0) << QColor(Qt::white);
        QTest::newRow("light grey") << QColor(0xd0, 0xd0, 0xd0) << QColor(0x20, 0x10, 0x10);
        QTest::newRow("yellow") << QColor(0xff, 0xe0, 0x40) << QColor(0x20, 0x10, 0x10);
        QTest::newRow("no picture") << QColor() << QColor(Qt::white);
    }
    // Maroon wants white text, light grey and yellow want a near-black one, and a null image also
    // gets white.
    void textColourOnPictures()
    {
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QImage picture;
        if (background.isValid()) {
            picture = QImage(275, 80, QImage::Format_RGB32);
            picture.fill(background);
        }
        QCOMPARE(readableTextOn(picture), text);
    }

    // The application folder's picture first, then the one shipped with the programs.
    void pictureFallback()
    {
        QTemporaryDir app, programs;
        const auto put = [](const QString &dir) {
            QFile f(QDir(dir).filePath(QStringLiteral("Back.BMP")));
            return f.open(QIODevice::WriteOnly) && f.write("BM") == 2;
        };
        QCOMPARE(pictureFile(app.path(), programs.path(), QStringLiteral("Back.BMP")), QString());
        QVERIFY(put(programs.path()));
        // The application folder carries a trailing slash, yet the expected path has a single
        // separator, so both forms must join the same way.
        QCOMPARE(pictureFile(app.path() + QLatin1Char('/'), programs.path(), QStringLiteral("Back.BMP")),
                 QDir(programs.path()).filePath(QStringLiteral("Back.BMP")));
        QVERIFY(put(app.path()));
        // Once both folders hold the file, the application folder's copy wins.
        QCOMPARE(pictureFile(app.path() + QLatin1Char('/'), programs.path(), QStringLiteral("Back.BMP")),
                 QDir(app.path()).filePath(QStringLiteral("Back.BMP")));
    }
};

QTEST_GUILESS_MAIN(TestScreenPlace)
#include "tst_screenplace.moc"
