/*
 * Implements AudioOutput with Qt Multimedia, using one QMediaPlayer for announcement clips and
 * another for background music, each with its own QAudioOutput. playClip blocks by running a local
 * event loop until the clip finishes, while music plays without waiting.
 */
#include "qtaudio.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace controller {

QtAudio::QtAudio()
{
    m_clip.setAudioOutput(&m_clipOut);
    m_music.setAudioOutput(&m_musicOut);
}

void QtAudio::playClip(const QString &path)
{
    if (!QFileInfo::exists(path))
        return; // a missing clip is skipped without a word
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(&m_clip, &QMediaPlayer::mediaStatusChanged, &wait, [&wait](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::NoMedia)
            wait.quit();
    });
    QObject::connect(&m_clip, &QMediaPlayer::errorOccurred, &wait, &QEventLoop::quit);
    m_clip.setSource(QUrl::fromLocalFile(path));
    m_clip.play();
    limit.start(20000); // no clip is that long: a stuck device must not stop the hall
    // The loop returns at end of media, on invalid or missing media, on any player error, or after
    // the 20 s limit, whichever comes first.
    wait.exec();
    m_clip.stop();
    QObject::disconnect(&m_clip, nullptr, &wait, nullptr);
}

AudioOutput::MusicState QtAudio::musicState() const
{
    switch (m_music.playbackState()) {
    case QMediaPlayer::PlayingState:
        return Playing;
    case QMediaPlayer::PausedState:
        return Paused;
    default:
        return Stopped;
    }
}

void QtAudio::playMusic(const QString &path)
{
    m_music.setSource(QUrl::fromLocalFile(path));
    m_music.play();
}

void QtAudio::setVolume(quint32 word)
{
    // Both outputs share one level, so a word at position 7 gives 0.7 on the clip and music
    // players alike.
    const float v = float(Voice::positionOf(word)) / 10.0f;
    m_clipOut.setVolume(v);
    m_musicOut.setVolume(v);
}

void RecordingAudio::append(const QString &line)
{
    // The file is opened again for each line in append mode; if it cannot be opened, that line is
    // dropped.
    QFile f(m_file);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace controller
