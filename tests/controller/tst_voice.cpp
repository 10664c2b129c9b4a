/*
 * Qt Test cases for voice calls: numberClips turning a ticket number into spoken clip names, Voice
 * playing one call per configured language pass, pausing background music while it speaks and
 * resuming it on idle ticks, and packing a volume level into an audio word. RecordingAudio
 * implements AudioOutput by appending every clip path and music event to played. The tests set its
 * state field by hand to mark a track as finished. languages() builds the record set that
 * Voice::configure reads: one row per language code, with the number of times the call is spoken
 * in it.
 */
#include "controller/voice.h"

#include "database/result.h"

#include <QtTest>

using namespace controller;

namespace {

struct RecordingAudio : AudioOutput {
    QStringList played;  // clips and "music:" / "pause" / "resume" / "volume:" events
    // Written by the tests themselves to say that a track has ended or is still playing.
    MusicState state = Stopped;
    void playClip(const QString &path) override { played << path; }
    MusicState musicState() const override { return state; }
    void pauseMusic() override
    {
        played << QStringLiteral("pause");
        state = Paused;
    }
    void resumeMusic() override
    {
        played << QStringLiteral("resume");
        state = Playing;
    }
    void playMusic(const QString &path) override
    {
        played << QStringLiteral("music:") + QFileInfo(path).fileName();
        state = Playing;
    }
    // The word is logged as eight zero-padded hex digits, so 0x07000700 appears as
    // volume:07000700.
    void setVolume(quint32 word) override { played << QStringLiteral("volume:%1").arg(word, 8, 16, QLatin1Char('0')); }
};

// lang_code picks the DATA<code> clip folder and lang_count the number of passes in it: rows
// {0,2},{2,1} give DATA0 twice, then DATA2 once.
foundation::RecordSet languages(const QList<QPair<int, int>> &rows)
{
    database::Result r;
    r.hasResultSet = true;
    r.columns = {{QStringLiteral("lang_code"), QMetaType::LongLong}, {QStringLiteral("lang_count"), QMetaType::LongLong}};
    for (const auto &p : rows)
        r.rows.push_back({qlonglong(p.first), qlonglong(p.second)});
    return foundation::RecordSet::fromResult(r);
}

} // namespace

class TestVoice : public QObject {
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("clips");
        QTest::newRow("10") << "10" << 0 << "十";
        QTest::newRow("15") << "15" << 0 << "十 5";
        QTest::newRow("20") << "20" << 0 << "2 十";
        QTest::newRow("25") << "25" << 0 << "2 十 5";
        QTest::newRow("305") << "305" << 0 << "3 百 0 5";
        QTest::newRow("300") << "300" << 0 << "3 百";
        QTest::newRow("310") << "310" << 0 << "3 百 1 十";
        QTest::newRow("3020") << "3020" << 0 << "3 千 0 2 十";
        QTest::newRow("3205") << "3205" << 0 << "3 千 2 百 0 5";
        QTest::newRow("3000") << "3000" << 0 << "3 千";
        QTest::newRow("3007") << "3007" << 0 << "3 千 0 7";
        QTest::newRow("3250") << "3250" << 0 << "3 千 2 百 5 十";
        QTest::newRow("7") << "7" << 0 << "7";
        QTest::newRow("ticket 025 in place words") << "025" << 0 << "2 十 5";
        QTest::newRow("ticket 001 in place words") << "001" << 0 << "1";
        QTest::newRow("character mode 025") << "025" << 1 << "0 2 5";
        QTest::newRow("five characters: one by one") << "12345" << 0 << "1 2 3 4 5";
    }
    void numbers()
    {
        QFETCH(QString, number);
        QFETCH(int, mode);
        QFETCH(QString, clips);
        // Clip names are joined with single spaces so each row can give them as one string.
        QCOMPARE(numberClips(number, mode).join(QLatin1Char(' ')), clips);
    }

    void announcementOrder()
    {
        RecordingAudio audio;
        Voice v(audio, QStringLiteral("/snd"), QStringLiteral("/media"), QStringLiteral("4"), 10);
        v.configure(languages({{0, 2}, {2, 1}}), 0);
        // One prompt clip comes first, then the whole sentence for each pass, in row order. Each
        // word is a .wav clip named after itself in /snd/DATA<code>/.
        v.announce(QStringLiteral("A"), QStringLiteral("25"), QStringLiteral("3"));
        const QStringList one{QStringLiteral("请A"), QStringLiteral("2"), QStringLiteral("十"), QStringLiteral("5"),
                              QStringLiteral("号客户到"), QStringLiteral("3"), QStringLiteral("号窗口办理业务")};
        QStringList expected{QStringLiteral("/snd/prompt.wav")};
        for (const char *folder : {"DATA0", "DATA0", "DATA2"})
            for (const QString &c : one)
                expected << QStringLiteral("/snd/%1/%2.wav").arg(QLatin1String(folder), c);
        QCOMPARE(audio.played, expected);

        audio.played.clear();
        v.configure(languages({{1, 1}}), 1);
        v.announce(QStringLiteral("B"), QStringLiteral("007"), QStringLiteral("4"));
        // Window 4 matches the VIP window given to the constructor, and its sentence ends on a
        // different clip than a regular window's.
        QCOMPARE(audio.played.last(), QStringLiteral("/snd/DATA1/窗口办理业务.wav"));  // the VIP window
        // Index 0 is the prompt and index 1 the letter clip, so the 0 here shows that 007 is read
        // character by character, as numberClips does in mode 1; in place words it would be just
        // 7.
        QCOMPARE(audio.played.at(2), QStringLiteral("/snd/DATA1/0.wav"));
    }

    void announcementPausesMusicAndIdleTicksResumeIt()
    {
        QTemporaryDir dir;
        for (const char *name : {"one.mp3", "two.mp3", "three.mp3"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile list(dir.filePath(QStringLiteral("playList.ini")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Entries are separated by CRLF, and each one names a file in the media folder passed to
        // Voice.
        list.write("one.mp3\r\ntwo.mp3\r\nthree.mp3\r\n");
        list.close();
        RecordingAudio audio;
        Voice v(audio, QStringLiteral("/snd"), dir.path(), QStringLiteral("4"), 2);
        v.loadPlayList(list.fileName());
        QCOMPARE(v.playList().size(), 3);
        // Tracks in list order, wrapping round; a new track only after more than two quiet ticks.
        QStringList tracks;
        // Twelve ticks yield four tracks, starting on the 3rd, 6th, 9th and 12th tick, because
        // each start needs three quiet ticks after the previous track stopped; the fourth track
        // wraps back to the head of the list.
        for (int i = 0; i < 12; ++i) {
            v.idleStep();
            if (audio.state == AudioOutput::Playing) {
                tracks << audio.played.last();
                audio.state = AudioOutput::Stopped;  // the track ended
            }
        }
        QCOMPARE(tracks, (QStringList{QStringLiteral("music:one.mp3"), QStringLiteral("music:two.mp3"),
                                      QStringLiteral("music:three.mp3"), QStringLiteral("music:one.mp3")}));
        // Music that is still playing when a call comes in is paused by announce before the clips
        // play.
        audio.state = AudioOutput::Playing;
        v.announce(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY(audio.played.contains(QStringLiteral("pause")));
        // After resetIdle, three idle steps resume the paused track instead of starting the next
        // one.
        v.resetIdle();
        for (int i = 0; i < 3; ++i)
            v.idleStep();
        QCOMPARE(audio.played.last(), QStringLiteral("resume"));
    }

    void volumeWords()
    {
        // wordOf repeats the level in bits 8-15 and 24-31, so 10 becomes 0x0A000A00;
        // positionOf(0x00000400) giving 4 shows the level is read back from bits 8-15.
        QCOMPARE(Voice::wordOf(10), quint32(0x0A000A00));
        QCOMPARE(Voice::wordOf(2), quint32(0x02000200));
        QCOMPARE(Voice::positionOf(0x0A000A00), 10);
        QCOMPARE(Voice::positionOf(0x00000400), 4);
        RecordingAudio audio;
        Voice v(audio, QStringLiteral("/snd"), QStringLiteral("/m"), QStringLiteral("4"), 10);
        // A level change is stored as its word and also sent to the audio output.
        v.callVolumeChanged(7);
        QCOMPARE(v.callVolume(), quint32(0x07000700));
        QCOMPARE(audio.played.last(), QStringLiteral("volume:07000700"));
    }
};

QTEST_GUILESS_MAIN(TestVoice)
#include "tst_voice.moc"
