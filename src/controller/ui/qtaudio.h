#pragma once

#include "controller/voice.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace controller {

// The sound device through Qt Multimedia: clips are played to their end before the
// next (the main loop's timer is stopped meanwhile), music in the background.
class QtAudio : public AudioOutput {
public:
    QtAudio();
    void playClip(const QString &path) override;
    MusicState musicState() const override;
    void pauseMusic() override { m_music.pause(); }
    void resumeMusic() override { m_music.play(); }
    void playMusic(const QString &path) override;
    void setVolume(quint32 word) override;

private:
    QMediaPlayer m_clip, m_music;
    QAudioOutput m_clipOut, m_musicOut;
};

// For tests and diagnosis: nothing is played; each clip path is appended to a file
// as it would be played (HALLQUEUE_AUDIO_LOG=FILE), music as "music <path>".
class RecordingAudio : public AudioOutput {
public:
    explicit RecordingAudio(QString file) : m_file(std::move(file)) {}
    void playClip(const QString &path) override { append(path); }
    MusicState musicState() const override { return m_state; }
    void pauseMusic() override { m_state = Paused; }
    void resumeMusic() override { m_state = Playing; }
    void playMusic(const QString &path) override
    {
        append(QStringLiteral("music ") + path);
        m_state = Playing;
    }
    void setVolume(quint32) override {}

private:
    void append(const QString &line);
    QString m_file;
    MusicState m_state = Stopped;
};

// Both: the sound device plays, the log records (the demo: heard where a speaker exists,
// always written down).
class TeeAudio : public AudioOutput {
public:
    TeeAudio(AudioOutput &play, AudioOutput &log) : m_play(play), m_log(log) {}
    void playClip(const QString &path) override
    {
        m_log.playClip(path);
        m_play.playClip(path);
    }
    MusicState musicState() const override { return m_play.musicState(); }
    void pauseMusic() override { m_play.pauseMusic(); }
    void resumeMusic() override { m_play.resumeMusic(); }
    void playMusic(const QString &path) override
    {
        m_log.playMusic(path);
        m_play.playMusic(path);
    }
    void setVolume(quint32 word) override { m_play.setVolume(word); }

private:
    AudioOutput &m_play;
    AudioOutput &m_log;
};

} // namespace controller
