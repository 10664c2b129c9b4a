/*
 * Turns a call into a list of wav clip paths and plays them through an AudioOutput, and runs
 * background music between calls. numberClips reads a ticket number as digit and place-word clips,
 * and announcementClips wraps it in fixed phrases for one language folder. Voice::announce plays
 * these for each configured language, while idleStep advances the playlist once its counter passes
 * playMediaTime. Call and music volume are kept as two words and set on the output before each
 * phase.
 */
#include "voice.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace controller {

// Examples with soundMode 0: "0105" loses its leading zero and reads 1 百 0 5, "15" reads 十 5, and
// "1020" reads 1 千 0 2 十. Zeros are stripped down to one character, so "000" reads 0. With
// soundMode 1, an empty number or more than 4 characters, the number is read one character at a
// time.
QStringList numberClips(const QString &given, int soundMode)
{
    QStringList c;
    QString number = given;
    if (soundMode != 1) {
        // Tickets are numbered "001", "002" …: a leading zero is no hundreds to read.
        while (number.size() > 1 && number.startsWith(QLatin1Char('0')))
            number.remove(0, 1);
    }
    const int n = int(number.size());
    if (soundMode == 1 || n > 4 || n == 0) {
        for (const QChar ch : number)
            c << QString(ch);
        return c;
    }
    const QString ten = QStringLiteral("十"), hundred = QStringLiteral("百"), thousand = QStringLiteral("千");
    const QString zero = QStringLiteral("0");
    const auto d = [&number](int i) { return QString(number.at(i)); };
    // The tens and units of the last two characters, after a hundreds or thousands word.
    const auto tail = [&](int i) {
        if (d(i) == zero) {
            if (d(i + 1) != zero)
                c << zero << d(i + 1);
        } else {
            c << d(i) << ten;
            if (d(i + 1) != zero)
                c << d(i + 1);
        }
    };
    switch (n) {
    case 1:
        c << d(0);
        break;
    case 2:
        // This is a string comparison, which matches numeric order for two digits, so "10" to "19"
        // start with 十 alone.
        if (number < QLatin1String("20")) {
            c << ten;
            if (number != QLatin1String("10"))
                c << d(1);
        } else if (d(1) == zero) {
            c << d(0) << ten;
        } else {
            c << d(0) << ten << d(1);
        }
        break;
    case 3:
        c << d(0) << hundred;
        if (d(1) == zero) {
            if (d(2) != zero)
                c << zero << d(2);
        } else if (d(2) == zero) {
            c << d(1) << ten;
        } else {
            c << d(1) << ten << d(2);
        }
        break;
    case 4:
        c << d(0) << thousand;
        if (d(1) == zero) {
            if (d(2) == zero) {
                if (d(3) != zero)
                    c << zero << d(3);
            } else {
                c << zero;
                tail(2);
            }
        } else {
            c << d(1) << hundred;
            tail(2);
        }
        break;
    }
    return c;
}

QStringList announcementClips(const QString &folder, const QString &letter, const QString &number,
                              const QString &windowId, const QString &vipWindowId, int soundMode)
{
    QStringList names{QStringLiteral("请") + letter};
    names << numberClips(number, soundMode);
    names << QStringLiteral("号客户到") << windowId
          << (windowId == vipWindowId ? QStringLiteral("窗口办理业务") : QStringLiteral("号窗口办理业务"));
    QStringList paths;
    for (const QString &n : names)
        paths << folder + n + QStringLiteral(".wav");
    return paths;
}

Voice::Voice(AudioOutput &audio, QString soundFolder, QString mediaFolder, QString vipWindowId, int playMediaTime)
    : m_audio(audio), m_soundFolder(std::move(soundFolder)), m_mediaFolder(std::move(mediaFolder)),
      m_vipWindowId(std::move(vipWindowId)), m_playMediaTime(playMediaTime)
{
    if (!m_soundFolder.endsWith(QLatin1Char('/')))
        m_soundFolder += QLatin1Char('/');
    if (!m_mediaFolder.endsWith(QLatin1Char('/')))
        m_mediaFolder += QLatin1Char('/');
}

void Voice::configure(const foundation::RecordSet &langMode, int soundMode)
{
    m_soundMode = soundMode;
    m_languages.clear();
    // Each row gives a language code, which picks the DATA<code>/ folder, and how many times the
    // announcement repeats in it.
    for (int i = 0; i < langMode.rowCount(); ++i)
        m_languages.push_back(
            {langMode.text(i, QStringLiteral("lang_code")), langMode.value(i, QStringLiteral("lang_count")).toInt()});
}

void Voice::announce(const QString &letter, const QString &number, const QString &windowId)
{
    if (m_audio.musicState() == AudioOutput::Playing)
        m_audio.pauseMusic();
    // A zero word leaves the output's level as it is; any other word is passed through positionOf
    // and wordOf before it is applied.
    if (m_callWord)
        m_audio.setVolume(wordOf(positionOf(m_callWord)));
    m_audio.playClip(m_soundFolder + QStringLiteral("prompt.wav"));
    for (const Language &l : qAsConst(m_languages)) {
        const QStringList clips = announcementClips(m_soundFolder + QStringLiteral("DATA") + l.code + QLatin1Char('/'),
                                                    letter, number, windowId, m_vipWindowId, m_soundMode);
        for (int k = 0; k < l.count; ++k)
            for (const QString &clip : clips)
                m_audio.playClip(clip);
    }
}

void Voice::idleStep()
{
    // With playMediaTime 5, calls one to five return here and the sixth acts. While music is
    // playing the counter is not reset, so each later call checks again.
    if (++m_idle <= m_playMediaTime)
        return;
    if (m_musicWord)
        m_audio.setVolume(wordOf(positionOf(m_musicWord)));
    switch (m_audio.musicState()) {
    case AudioOutput::Playing:
        return;
    case AudioOutput::Paused:
        m_audio.resumeMusic();
        break;
    case AudioOutput::Stopped: {
        if (m_playList.isEmpty())
            break;
        const QString file = m_mediaFolder + m_playList.at(m_playIndex);
        // The index advances even when the file is missing, so a missing entry costs one idle
        // period before the next entry is tried.
        m_playIndex = (m_playIndex + 1) % int(m_playList.size());
        if (QFileInfo::exists(file))
            m_audio.playMusic(file);
        break;
    }
    }
    m_idle = 0;
}

void Voice::loadPlayList(const QString &playListFile)
{
    m_playList.clear();
    m_playIndex = 0;
    QFile f(playListFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            m_playList << QString(line).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
}

void Voice::setVolumeWords(quint32 call, quint32 music)
{
    m_callWord = call;
    m_musicWord = music;
}

// Takes the high byte of each 16-bit half and returns the larger: 0x03000700 gives max(3, 7) = 7.
int Voice::positionOf(quint32 word) { return int(qMax((word >> 16) >> 8, (word & 0xffff) >> 8)); }

quint32 Voice::wordOf(int position)
{
    // The position is clamped to 0..10 and placed in bits 8-15 and 24-31: position 4 gives
    // 0x04000400, and 12 becomes 10.
    const quint32 p = quint32(qBound(0, position, 10));
    return (p << 8) | (p << 24);
}

void Voice::callVolumeChanged(int position)
{
    m_callWord = wordOf(position);
    m_audio.setVolume(m_callWord);
}

void Voice::musicVolumeChanged(int position)
{
    m_musicWord = wordOf(position);
    m_audio.setVolume(m_musicWord);
}

} // namespace controller
