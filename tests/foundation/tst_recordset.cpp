/*
 * Checks the in-memory record set built from a database result: field lookup without regard to
 * case, the change log kept by edits, deletions and insertions, its summary as a Delta, undo and
 * merge, CBOR packets for record sets and deltas, and edits made through the table model. Each
 * test starts from users(), three rows of four typed columns. describe() turns a Delta into short
 * strings so expected change logs can be written as plain text. changeCount() is checked against
 * the number of entries the delta yields, so the count and the delta must agree.
 */
#include "foundation/recordset.h"
#include "foundation/recordsetmodel.h"

#include "database/result.h"

#include <QtTest>

using namespace foundation;

namespace {

// Three users as a query gives them back.
RecordSet users()
{
    database::Result r;
    r.hasResultSet = true;
    r.columns = {{QStringLiteral("UserCode"), QMetaType::QString},
                 {QStringLiteral("UserName"), QMetaType::QString},
                 {QStringLiteral("Levels"), QMetaType::LongLong},
                 {QStringLiteral("ModifyDTM"), QMetaType::QDateTime}};
    const QDateTime t(QDate(2026, 3, 10), QTime(9, 35, 12, 250));
    // Row 000002 has a null ModifyDTM and row 000003 a name holding quotes, a parenthesis and a
    // semicolon; the round-trip tests check that both come back unchanged.
    r.rows = {{QStringLiteral("000001"), QStringLiteral("张敏"), 1, t},
              {QStringLiteral("000002"), QStringLiteral("李强"), 2, QVariant()},
              {QStringLiteral("000003"), QStringLiteral("O'Brien'); DELETE FROM Queue --"), 3, t}};
    return RecordSet::fromResult(r);
}

// Produces one string per change: a kind letter, then the key column plus every column the change
// marks as changed, with null written as NULL.
QStringList describe(const Delta &d)
{
    QStringList out;
    for (const Delta::Change &c : d.changes) {
        const QString kind = c.kind == Delta::Insert ? QStringLiteral("I") : c.kind == Delta::Modify ? QStringLiteral("M") : QStringLiteral("D");
        // A deletion has no current row, so its loaded values are shown.
        const QVector<QVariant> &v = c.kind == Delta::Delete ? c.original : c.current;
        QStringList cells;
        // Column 0 is always listed so each line names its row. For example, script 0 changes only
        // UserName of row 1, so the line is "M 000002,Li". The expected deletion and insertion
        // lines list all four columns, the NULL ones included.
        for (int i = 0; i < v.size(); ++i)
            if (c.changed(i) || i == 0)
                cells << (v.at(i).isNull() ? QStringLiteral("NULL") : database::valueText(v.at(i)));
        out << kind + QLatin1Char(' ') + cells.join(QLatin1Char(','));
    }
    return out;
}

} // namespace

class TestRecordSet : public QObject {
    Q_OBJECT
private slots:
    void fieldsWithoutCase()
    {
        const RecordSet rs = users();
        QCOMPARE(rs.fieldIndex(QStringLiteral("usercode")), 0);
        QCOMPARE(rs.fieldIndex(QStringLiteral("LEVELS")), 2);
        QCOMPARE(rs.fieldIndex(QStringLiteral("nope")), -1);
        QCOMPARE(rs.text(1, QStringLiteral("username")), QStringLiteral("李强"));
        QCOMPARE(rs.changeCount(), 0);
        // A default Result carries no result set, so the record set it builds is not open.
        QVERIFY(!RecordSet::fromResult(database::Result()).isOpen());
    }

    void changeLog_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QStringList>("expected");
        // Deletions first, then modifications, then insertions.
        QTest::newRow("edit one field") << 0 << QStringList{QStringLiteral("M 000002,Li")};
        QTest::newRow("edit back to the loaded value is no change") << 1 << QStringList{};
        QTest::newRow("insert then delete it is no change") << 2 << QStringList{};
        QTest::newRow("delete, edit, insert") << 3
                                              << QStringList{QStringLiteral("D 000001,张敏,1,2026-03-10 09:35:12.250"),
                                                             QStringLiteral("M 000003,NULL"),
                                                             QStringLiteral("I 000004,新,4,NULL")};
        QTest::newRow("edited then deleted row is one deletion of the loaded values")
            << 4 << QStringList{QStringLiteral("D 000002,李强,2,NULL")};
    }
    void changeLog()
    {
        QFETCH(int, script);
        QFETCH(QStringList, expected);
        RecordSet rs = users();
        // The scripts are numbered to match the rows of changeLog_data.
        switch (script) {
        case 0:
            rs.setValue(1, QStringLiteral("username"), QStringLiteral("Li"));
            break;
        case 1:
            // Setting a cell back to its loaded value must drop the modification, so the log
            // compares against the loaded row and not only against earlier edits.
            rs.setValue(1, 1, QStringLiteral("x"));
            rs.setValue(1, 1, QStringLiteral("李强"));
            break;
        case 2:
            rs.deleteRow(rs.appendRow({QStringLiteral("000004")}));
            break;
        case 3:
            rs.deleteRow(0);
            // Row indices shift after a deletion: index 1 is now 000003, whose ModifyDTM loses its
            // time and becomes NULL.
            rs.setValue(1, QStringLiteral("ModifyDTM"), QVariant());
            rs.appendRow({QStringLiteral("000004"), QStringLiteral("新"), 4});
            break;
        case 4:
            rs.setValue(1, 1, QStringLiteral("x"));
            // The deletion logs the loaded name, not the edited "x", and no separate modification
            // remains.
            rs.deleteRow(1);
            break;
        }
        QCOMPARE(describe(rs.delta()), expected);
        // Each logged change counts once, so the count equals the number of delta lines.
        QCOMPARE(rs.changeCount(), expected.size());
    }

    void undoAllRestoresEverything()
    {
        RecordSet rs = users();
        rs.setValue(0, 1, QStringLiteral("changed"));
        rs.deleteRow(1);
        rs.appendRow({QStringLiteral("000009")});
        // One edit, one deletion and one insertion give a count of 3.
        QCOMPARE(rs.changeCount(), 3);
        rs.undoAll();
        QCOMPARE(rs.changeCount(), 0);
        QCOMPARE(rs.rowCount(), 3);
        QCOMPARE(rs.text(0, QStringLiteral("UserName")), QStringLiteral("张敏"));
        // Undo puts the deleted row back at its old position and removes the appended one, so the
        // count is 3 again.
        QCOMPARE(rs.text(1, QStringLiteral("UserCode")), QStringLiteral("000002"));
    }

    void mergeMakesTheCurrentRowsTheLoadedOnes()
    {
        RecordSet rs = users();
        rs.setValue(0, 1, QStringLiteral("changed"));
        rs.appendRow({QStringLiteral("000009")});
        // Merging makes the current rows the new loaded state: the appended row stops being an
        // insertion and the edit stops being a change.
        rs.mergeChangeLog();
        QCOMPARE(rs.changeCount(), 0);
        QVERIFY(!rs.isInserted(3));
        rs.setValue(3, 1, QStringLiteral("x"));
        // Undo now returns to the merged state, keeping four rows and the merged name. Row 3
        // column 1 is null again because the row was appended with only its code.
        rs.undoAll();
        QCOMPARE(rs.rowCount(), 4);
        QCOMPARE(rs.text(0, QStringLiteral("UserName")), QStringLiteral("changed"));
        QVERIFY(rs.value(3, 1).isNull());
    }

    void packetRoundTripThroughCbor()
    {
        const RecordSet rs = users();
        QString error;
        const RecordSet back = RecordSet::fromCbor(rs.toCbor(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(back.fieldCount(), 4);
        QCOMPARE(back.fields().at(3).type, QMetaType::QDateTime);
        QCOMPARE(back.rowCount(), 3);
        for (int r = 0; r < 3; ++r)
            for (int f = 0; f < 4; ++f)
                QVERIFY2(RecordSet::sameValue(back.value(r, f), rs.value(r, f)), qPrintable(QStringLiteral("%1,%2").arg(r).arg(f)));
        // The time survives with its milliseconds, not truncated to whole seconds.
        QCOMPARE(back.value(0, 3).toDateTime(), QDateTime(QDate(2026, 3, 10), QTime(9, 35, 12, 250)));
        QVERIFY(back.value(1, 3).isNull());
        QCOMPARE(back.text(2, QStringLiteral("UserName")), QStringLiteral("O'Brien'); DELETE FROM Queue --"));
        QCOMPARE(back.changeCount(), 0);

        // No rows, and no fields at all (a statement without a result set).
        const RecordSet empty = RecordSet::fromCbor(RecordSet(rs.fields()).toCbor(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(empty.fieldCount(), 4);
        QCOMPARE(empty.rowCount(), 0);
        // A field list with no rows and a record set with no fields both round-trip without error;
        // only the second comes back closed.
        const RecordSet closed = RecordSet::fromCbor(RecordSet().toCbor(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!closed.isOpen());
    }

    void deltaRoundTripThroughCbor()
    {
        RecordSet rs = users();
        rs.deleteRow(0);
        // After the deletion, row 0 is 000002, so this edits the name whose loaded value is 李强.
        rs.setValue(0, 1, QStringLiteral("O'Brien"));
        rs.appendRow({QStringLiteral("000004"), QStringLiteral("新"), 4, QVariant()});
        const Delta d = rs.delta();
        QString error;
        const Delta back = Delta::fromCbor(d.toCbor(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(describe(back), describe(d));
        // Change 0 is the deletion and change 1 the modification. The modification keeps the
        // loaded name as its original through CBOR, and its changed flags survive, with the
        // unchanged code column left unmarked.
        QCOMPARE(back.changes.at(1).original.at(1).toString(), QStringLiteral("李强"));
        QVERIFY(!back.changes.at(1).changed(0));
    }

    void damagedPacketsAreReported_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not cbor") << QByteArray("\xff\xff garbage", 10);
        QTest::newRow("not a map") << QCborValue(42).toCbor();
        // A packet with one field but a row of zero cells must fail the length check.
        QTest::newRow("row too short") << QCborValue(QCborMap{{QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("A")}}}},
                                                               {QStringLiteral("rows"), QCborArray{QCborArray{}}}})
                                              .toCbor();
    }
    void damagedPacketsAreReported()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        const RecordSet rs = RecordSet::fromCbor(bytes, &error);
        // Each damaged packet must give an error and leave the record set closed, and the same
        // bytes must also fail as a Delta.
        QVERIFY(!error.isEmpty());
        QVERIFY(!rs.isOpen());
        Delta::fromCbor(bytes, &error);
        QVERIFY(!error.isEmpty());
    }

    void modelEditsGoToTheLog()
    {
        RecordSet rs = users();
        RecordSetModel model;
        model.setRecordSet(&rs);
        // The caption is found by field name without regard to case and shows in the horizontal
        // header.
        model.setCaption(QStringLiteral("username"), QStringLiteral("姓名"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("姓名"));
        // The model shows a datetime cell as text that includes milliseconds.
        QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("2026-03-10 09:35:12.250"));
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("王")));
        model.appendRow({QStringLiteral("000010")});
        // Edits through the model land in the record set's own log: one modification and one
        // insertion.
        QCOMPARE(rs.changeCount(), 2);
        model.setReadOnly(true);
        // Once read-only, setData refuses the edit and returns false.
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
