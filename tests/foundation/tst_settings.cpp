/*
 * Tests the INI reader and writer, the field-table helpers readFields and writeFields, the
 * registry emulation stored in a file, and the autostart entry writer, each against files in a
 * temporary directory owned by the test object. Section, key and registry path names are matched
 * without regard to case. Reads of absent entries fall back to the caller's default. Writes are
 * checked byte for byte to keep existing comments, key spelling and section order.
 */
#include "foundation/inifile.h"
#include "foundation/registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace foundation;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void fieldsWriteThenRead();
    void writesKeepCommentsAndSpelling();
    void legacyGbkFile();
    void registryValuesOnMissingKey();
    void registryValuesWriteThenRead();
    void autoStartEntry();

private:
    QTemporaryDir m_dir;
    // Writes content to t.ini in the temporary directory, replacing what an earlier row left
    // there, and returns its path.
    QString write(const QByteArray &content)
    {
        const QString p = m_dir.filePath(QStringLiteral("t.ini"));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return p;
    }
};

void TestSettings::reads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");  // readInteger with default -7
    QTest::addColumn<bool>("flag");   // readBool with default true
    QTest::newRow("plain") << QByteArray("[Connect]\nHostName=server1\nConnectType=-1\n") << "Connect" << "ConnectType"
                           << "-1" << -1 << true;
    QTest::newRow("names without case") << QByteArray("[CONNECT]\r\nhostname = .  \r\n") << "connect" << "HostName"
                                        << "." << -7 << true;
    // Empty content means no file is written and a path that does not exist is read, so every read
    // gives its default.
    QTest::newRow("missing file section or key") << QByteArray("") << "Connect" << "HostName" << "" << -7 << true;
    // "yes" is not a number, so readInteger gives the default -7.
    QTest::newRow("bad number gives default") << QByteArray("[System]\nPrint=yes\n") << "System" << "Print" << "yes"
                                              << -7 << true;
    QTest::newRow("zero is false") << QByteArray("[System]\nPrint=0\n") << "System" << "Print" << "0" << 0 << false;
    // The surrounding quotes are stripped while the spaces inside them are kept.
    QTest::newRow("quoted value") << QByteArray("[A]\nx=\" a b \"\n") << "A" << "x" << " a b " << -7 << true;
    QTest::newRow("comment is no key") << QByteArray("[A]\n;x=1\n") << "A" << "x" << "" << -7 << true;
    QTest::newRow("UTF-8 value") << QByteArray("\xEF\xBB\xBF[system]\nLocateNM=示范营业厅\n") << "System" << "LocateNM"
                                 << "示范营业厅" << -7 << true;
}

void TestSettings::reads()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(bool, flag);
    // Rows with content read their own t.ini; the empty row reads a path that was never created.
    const QString path = content.isEmpty() ? m_dir.filePath(QStringLiteral("none.ini")) : write(content);
    const IniFile ini(path);
    QCOMPARE(ini.readString(section, key, QString()), text);
    QCOMPARE(ini.readInteger(section, key, -7), number);
    QCOMPARE(ini.readBool(section, key, true), flag);
    // A settings table reads alike: each field keeps its initial value where the file
    // gives none.
    const QByteArray s = section.toUtf8(), k = key.toUtf8();
    QString t;
    int n = -7;
    bool b = true;
    // Each entry pairs a section and key with a typed pointer, and the pointer's type selects a
    // string, integer or bool read.
    readFields(
        ini,
        {{s.constData(), k.constData(), &t}, {s.constData(), k.constData(), &n}, {s.constData(), k.constData(), &b}});
    QCOMPARE(t, text);
    QCOMPARE(n, number);
    QCOMPARE(b, flag);
}

void TestSettings::fieldsWriteThenRead()
{
    QString name = QStringLiteral("示范营业厅");
    int left = 120;
    bool print = true;
    IniFile out(m_dir.filePath(QStringLiteral("fields.ini")));
    writeFields(out, {{"System", "LocateNM", &name}, {"PrintLine1", "Left", &left}, {"System", "Print", &print}});
    QString nameBack;
    int leftBack = 0;
    bool printBack = false;
    // A new IniFile on the same path sees all three values, so writeFields leaves them in the
    // file. The lowercase names still find the entries.
    readFields(IniFile(out.path()),
               {{"system", "locatenm", &nameBack}, {"PrintLine1", "Left", &leftBack}, {"System", "Print", &printBack}});
    QCOMPARE(nameBack, name);
    QCOMPARE(leftBack, left);
    QVERIFY(printBack);
}

void TestSettings::writesKeepCommentsAndSpelling()
{
    const QString path = write("; kiosk settings\n[System]\nLocateID=1\n\n[PrintLine1]\nCaption=Old\n");
    {
        IniFile ini(path);
        ini.writeString(QStringLiteral("SYSTEM"), QStringLiteral("locateid"), QStringLiteral("000001"));
        ini.writeBool(QStringLiteral("system"), QStringLiteral("Print"), true);
        ini.writeInteger(QStringLiteral("New"), QStringLiteral("BackTime"), 10);
        QVERIFY(ini.lastError().isEmpty());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The existing key keeps its spelling LocateID, Print goes after the section's last key and
    // before the blank line, the bool is written as 1, and the new section is appended after a
    // blank line.
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QStringLiteral("; kiosk settings\n[System]\nLocateID=000001\nPrint=1\n\n[PrintLine1]\nCaption=Old\n\n"
                            "[New]\nBackTime=10\n"));
}

void TestSettings::legacyGbkFile()
{
    // "[System]\nLocateNM=营业厅\n" as an older installation wrote it.
    const QString path = write(QByteArray("[System]\nLocateNM=\xD3\xAA\xD2\xB5\xCC\xFC\n"));
    // readString is given no encoding; the bytes are not UTF-8 and must still read as the expected
    // text.
    QCOMPARE(IniFile(path).readString(QStringLiteral("System"), QStringLiteral("LocateNM")), QStringLiteral("营业厅"));
}

void TestSettings::registryValuesOnMissingKey()
{
    Registry reg(m_dir.filePath(QStringLiteral("reg/registry.ini")));
    const QStringList names = {QStringLiteral("Server"), QStringLiteral("Database"), QStringLiteral("LastUser"),
                               QStringLiteral("Password")};
    QStringList values = {QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")};
    // On a missing key a read returns false, empties every value, and creates the key; the key is
    // then found under its path without the leading backslash.
    QVERIFY(!RegistryValues(reg, QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("\\Software\\ODBC\\ODBC.INI\\Queue"),
                            names, true, values));
    QCOMPARE(values, QStringList({QString(), QString(), QString(), QString()}));
    QVERIFY(reg.keyExists(QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("Software\\ODBC\\ODBC.INI\\Queue")));
    // The key now exists, so the same read succeeds.
    QVERIFY(RegistryValues(reg, QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("\\Software\\ODBC\\ODBC.INI\\Queue"),
                           names, true, values));
}

void TestSettings::registryValuesWriteThenRead()
{
    const QString file = m_dir.filePath(QStringLiteral("reg2.ini"));
    const QStringList names = {QStringLiteral("Server"), QStringLiteral("Database"), QStringLiteral("LastUser"),
                               QStringLiteral("Password")};
    {
        Registry reg(file);
        // The password value holds = and ;, which must survive the file format.
        QStringList values = {QStringLiteral("(local)"), QStringLiteral("Queue"), QStringLiteral("sa"), QStringLiteral("a=b;c")};
        // With the read flag false, the values are written.
        RegistryValues(reg, QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("\\Software\\ODBC\\ODBC.INI\\Queue"),
                       names, false, values);
    }
    Registry again(file);
    QStringList read(4);
    // A second Registry on the same file finds the values under a path spelled in other case.
    QVERIFY(RegistryValues(again, QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("\\software\\odbc\\odbc.ini\\QUEUE"),
                           names, true, read));
    QCOMPARE(read, QStringList({QStringLiteral("(local)"), QStringLiteral("Queue"), QStringLiteral("sa"), QStringLiteral("a=b;c")}));
}

void TestSettings::autoStartEntry()
{
    AutoStart a(m_dir.filePath(QStringLiteral("config")));
    QVERIFY(!a.exists(QStringLiteral("Pellow")));
    QVERIFY(a.write(QStringLiteral("Pellow"), QStringLiteral("/opt/hallqueue/Pellow")));
    QVERIFY(a.exists(QStringLiteral("Pellow")));
    QFile f(a.entryPath(QStringLiteral("Pellow")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Exec=/opt/hallqueue/Pellow"));
    QVERIFY(a.remove(QStringLiteral("Pellow")));
    QVERIFY(!a.exists(QStringLiteral("Pellow")));
    // Removing an entry that is already gone still reports success.
    QVERIFY(a.remove(QStringLiteral("Pellow")));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
