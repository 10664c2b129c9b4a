#pragma once

#include "winfo.h"

#include <QStringList>

namespace controller {

// The clip names that read a number: one per character in sound mode 1, otherwise
// with the place words 十, 百, 千 (numbers of up to four characters; longer ones are
// read character by character, as no clip says ten thousand).
QStringList numberClips(const QString &number, int soundMode);

// One language's announcement: 请<letter>, the number, 号客户到, the window, and the
// window wording ("窗口办理业务" for the VIP window). Paths are folder + name + ".wav".
QStringList announcementClips(const QString &folder, const QString &letter, const QString &number,
                              const QString &windowId, const QString &vipWindowId, int soundMode);

// The sound device: clips played to their end, music in the background.
class AudioOutput {
public:
    enum MusicState { Stopped, Playing, Paused };
    virtual ~AudioOutput() = default;
    // Plays a clip and returns when it has ended; a file that cannot be played is skipped.
    virtual void playClip(const QString &path) = 0;
    virtual MusicState musicState() const = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void playMusic(const QString &path) = 0;
    // Volume word: position << 8 | position << 24, position 0 … 10.
    virtual void setVolume(quint32 word) = 0;
};

// Announcements and background music of the controller.
class Voice : public Announcer {
public:
    // soundFolder holds prompt.wav and the language folders DATA0 …; mediaFolder the
    // music files named by its playList.ini.
    Voice(AudioOutput &audio, QString soundFolder, QString mediaFolder, QString vipWindowId, int playMediaTime);

    void configure(const foundation::RecordSet &langMode, int soundMode) override;
    void announce(const QString &letter, const QString &number, const QString &windowId) override;
    void resetIdle() override { m_idle = 0; }
    bool playListEmpty() const override { return m_playList.isEmpty(); }
    void idleStep() override;

    // The play list file's lines; empty lines are skipped.
    void loadPlayList(const QString &playListFile);
    const QStringList &playList() const { return m_playList; }
    // Volume words as stored (0 = not set) and the track bar positions they give.
    void setVolumeWords(quint32 call, quint32 music);
    quint32 callVolume() const { return m_callWord; }
    quint32 musicVolume() const { return m_musicWord; }
    static int positionOf(quint32 word);
    static quint32 wordOf(int position);
    // A track bar moved: the device volume follows; the word is remembered.
    void callVolumeChanged(int position);
    void musicVolumeChanged(int position);

private:
    struct Language {
        QString code;
        int count = 0;
    };
    AudioOutput &m_audio;
    QString m_soundFolder;
    QString m_mediaFolder;
    QString m_vipWindowId;
    int m_playMediaTime;
    int m_soundMode = 0;
    QVector<Language> m_languages;
    QStringList m_playList;
    int m_playIndex = 0;
    int m_idle = 0;
    quint32 m_callWord = 0;
    quint32 m_musicWord = 0;
};

} // namespace controller
