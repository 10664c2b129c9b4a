#pragma once

#include "contrsysinfo.h"
#include "winfo.h"

#include <QColor>
#include <QImage>
#include <QVector>
#include <functional>

namespace foundation {
class IniFile;
}

namespace controller {

// Where a finished screen image goes (the place of the LED library's one export):
// the image with the serial port number, baud rate, screen address and size.
class LedSender {
public:
    virtual ~LedSender() = default;
    virtual void dispLed(const QImage &image, int port, int baud, int address, int width, int height) = 0;
};

// A clear message for the monitor when the configuration asks for something the
// screens cannot do; drawing goes on with a safe value.
using LedWarning = std::function<void(const QString &)>;

// One row of the big screen's history.
struct TQueues {
    QString ServiceType;
    QString QueueNum;
    QString WindowID;
};

class TLed {
public:
    TLed(const foundation::IniFile &ini, LedWarning warn);
    virtual ~TLed();
    bool UsedBigLed = false;
    bool UsedLed = false;
    QString Seq[28]; // window labels, [Seq] Num1 … Num28

protected:
    LedWarning m_warn;
};

// What a paused window's screen says when its remark does not say it already, and what
// a closed window's screen says; both in the pause colour, where the idle text stands.
inline const QString PausedText = QStringLiteral("暂停服务");
inline const QString ClosedText = QStringLiteral("窗口关闭");

// Draws the screens as images (colours by code: 1 red, 2 yellow, 3 green).
class TSelfLed : public TLed {
public:
    TSelfLed(const foundation::IniFile &ini, const TContrSysInfo &info, LedSender &sender, LedWarning warn);

    virtual void InitBigScreen();
    virtual void DrawBigScreen(const QVector<TQueues> &history);
    virtual void InitWindowScreens(const QVector<QStringList> &rows); // WindowID, LEDAddr, DisplayText, remark
    virtual void DrawWindowScreen(int mode, const QString &displayText, const QString &remarkText, const TCorvin &call);

    const QImage &BImage() const { return m_big; }
    const QImage &SImage() const { return m_small; }
    QColor colour(int code) const;
    // The face every screen text is drawn in (a CJK font, no smoothing: an LED is on or off).
    static QFont ledFont(int pixelSize);

    int INITColor = 3, QUEUEColor = 1, SERVICETYPEColor = 1, WINDOWColor = 2, TEXTColor = 3, PAUSEColor = 1;

protected:
    const TContrSysInfo &m_info;
    LedSender &m_sender;
    QImage m_big;
    QImage m_small;
};

// Sends the big screen after drawing it.
class TSelfBigLed : public TSelfLed {
public:
    using TSelfLed::TSelfLed;
    void InitBigScreen() override;
    void DrawBigScreen(const QVector<TQueues> &history) override;
};

// Sends each window screen to its address after drawing it.
class TSelfSmallLed : public TSelfLed {
public:
    using TSelfLed::TSelfLed;
    void InitWindowScreens(const QVector<QStringList> &rows) override;
    void DrawWindowScreen(int mode, const QString &displayText, const QString &remarkText,
                          const TCorvin &call) override;
};

// The dispatch the request handlers call: history and big screen on calls and recalls,
// the window's own screen always. A driver that was not created is skipped.
class LedScreens : public Screens {
public:
    LedScreens(int showLine, TSelfLed *big, TSelfLed *small, LedWarning warn);
    void UpdateScreens(int mode, const QString &displayText, const QString &remarkText, const TCorvin &call) override;
    void PushHistory(const QString &letter, const QString &number, const QString &windowId);
    const QVector<TQueues> &history() const { return m_history; }

private:
    QVector<TQueues> m_history;
    TSelfLed *m_big;
    TSelfLed *m_small;
};

} // namespace controller
