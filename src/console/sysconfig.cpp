/*
 * Loads and saves one store's settings for a settings dialog: the ticket text lines, the voice
 * counts and calling mode, and the issuing hours. create reads the store list and picks the
 * login's store. selectStore reads that store's four tables into the public fields and m_hours,
 * then emits storeLoaded. save checks that a store is chosen and that the user has the right, then
 * writes one page. Print text and voices are replaced by delete-and-insert batches through
 * runTogether, with undo inserts built from rows read just before; hours are written as a change
 * delta.
 */
#include "sysconfig.h"

#include "statementbatch.h"

#include "foundation/dialogs.h"

#include "database/demodata.h"
#include "database/sqlquote.h"

namespace console {

using database::sqlText;
using foundation::RecordSet;

SysConfig::SysConfig(foundation::Gateway &gateway, const foundation::LoginValues &login, foundation::Dialogs &dialogs,
                     QObject *parent)
    : QObject(parent), m_gateway(gateway), m_login(login), m_dialogs(dialogs)
{}

QStringList SysConfig::hourNames()
{
    return {QStringLiteral("AMStartTime"), QStringLiteral("AMEndTime"), QStringLiteral("PMStartTime"),
            QStringLiteral("PMEndTime")};
}

// Example: "a\nb\n" splits into a, b and an empty entry, and the trailing empty entry is dropped,
// giving two lines; "a\n\nb" keeps its empty middle line, giving three.
QStringList SysConfig::lines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList l = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        l.removeLast();
    return l;
}

void SysConfig::tell(const QString &text) { m_dialogs.messageBox(text, QStringLiteral("提示"), foundation::MbOk); }

void SysConfig::create()
{
    const foundation::Outcome<RecordSet> o = m_gateway.OpenSql(QStringLiteral("Select LocateID,LocateNM from Locate "));
    if (!o.ok()) {
        tell(o.error);
        return;
    }
    m_stores = o.value;
    // Defaults to the first store; a store whose LocateID matches the login's replaces it, and the
    // last match wins. With no stores, nothing is selected.
    int row = m_stores.isEmpty() ? -1 : 0;
    for (int r = 0; r < m_stores.rowCount(); ++r)
        if (m_stores.text(r, QStringLiteral("LocateID")) == m_login.LocateID)
            row = r;
    if (row >= 0)
        selectStore(row);
}

void SysConfig::selectStore(int row)
{
    // An out-of-range row is ignored and leaves the previous store loaded.
    if (row < 0 || row >= m_stores.rowCount())
        return;
    m_storeRow = row;
    m_storeId = m_stores.text(row, QStringLiteral("LocateID"));
    m_storeName = m_stores.text(row, QStringLiteral("LocateNM"));
    foundation::Outcome<RecordSet> o = m_gateway.OpenSql(
        sqlText(QStringLiteral("select * from lang_mode Where LocateID=%1 order by lang_code"), m_storeId));
    // Takes at most four Lang_Count values, in lang_code order. counts is not cleared first, so
    // missing rows or a failed query keep the previous store's numbers.
    for (int i = 0; o.ok() && i < 4 && i < o.value.rowCount(); ++i)
        counts[i] = o.value.value(i, QStringLiteral("Lang_Count")).toInt();
    o = m_gateway.OpenSql(
        sqlText(QStringLiteral("select * from langout_mode where (langout_flag=1)and(LocateID=%1)"), m_storeId));
    // The mode shown is the name on the first row flagged 1; a failed or empty query clears it.
    soundMode = !o.ok() || o.value.isEmpty() ? QString() : o.value.text(0, QStringLiteral("Langout_Name"));
    o = m_gateway.OpenSql(sqlText(
        QStringLiteral("select * from print_text where (textcode<5)and(LocateID=%1) order by textcode"), m_storeId));
    QStringList text;
    // Rows with textcode under 5, in textcode order, become the memo's lines, joined with line
    // breaks.
    for (int i = 0; o.ok() && i < o.value.rowCount(); ++i)
        text << o.value.text(i, QStringLiteral("content"));
    printText = text.join(QLatin1Char('\n'));
    o = m_gateway.OpenSql(
        sqlText(QStringLiteral("select * from QueueSys where LocateID=%1order by LocateID,TheName "), m_storeId));
    // The error is reported, but m_hours is still replaced by the query's value.
    if (!o.ok())
        tell(o.error);
    m_hours = o.value;
    emit storeLoaded();
}

bool SysConfig::save(int page)
{
    if (m_storeId.isEmpty()) {
        tell(QStringLiteral("门店不能为空！"));
        return false;
    }
    // The right is checked against the store name; a refusal stops the save before any page is
    // written.
    if (!foundation::CheckRight(m_storeName, m_login, m_dialogs))
        return false;
    switch (page) {
    case PrintPage:
        return savePrintText();
    case VoicePage:
        return saveVoices();
    case HoursPage:
        return saveHours();
    }
    // An unknown page number saves nothing.
    return false;
}

bool SysConfig::savePrintText()
{
    const QStringList l = lines(printText);
    // More than five lines is refused; because of lines(), a final line break does not count as a
    // sixth line.
    if (l.size() > 5) {
        tell(QStringLiteral("输入的内容超过五行，请修改！"));
        return false;
    }
    const foundation::Outcome<RecordSet> before =
        m_gateway.OpenSql(sqlText(QStringLiteral("select * from Print_Text where LocateID=%1"), m_storeId));
    // Delete-then-insert replaces the store's whole text; each line's textcode is its index,
    // starting at 0.
    QStringList s{sqlText(QStringLiteral("Delete from Print_Text where locateID=%1"), m_storeId)};
    for (int i = 0; i < l.size(); ++i)
        s << sqlText(QStringLiteral("Insert Into Print_Text(textcode,content,locateID) Values(%1,%2,%3)"),
                     QString::number(i), l.at(i), m_storeId);
    // The undo list repeats the delete and then reinserts the rows read before. If that read
    // failed, the batch is not run at all, because the check comes before runTogether.
    const QStringList undo = QStringList{s.first()} + insertStatements(QStringLiteral("Print_Text"), before.value);
    if (!before.ok() || !runTogether(m_gateway, s, undo).isEmpty()) {
        tell(QStringLiteral("打印内容修改不成功！请重试！"));
        return false;
    }
    tell(QStringLiteral("打印内容修改成功！"));
    return true;
}

bool SysConfig::saveVoices()
{
    if (soundMode.isEmpty()) {
        tell(QStringLiteral("请选取叫号模式！"));
        return false;
    }
    // A mode no row carries would leave the store without a mode in force.
    if (!soundModes().contains(soundMode)) {
        tell(QStringLiteral("叫号模式只能是“逐位叫号”或“逐数叫号”，请重新选取！"));
        return false;
    }
    const QString id = m_storeId;
    const foundation::Outcome<RecordSet> langs =
        m_gateway.OpenSql(sqlText(QStringLiteral("select * from lang_mode where LocateID=%1"), id));
    const foundation::Outcome<RecordSet> modes =
        m_gateway.OpenSql(sqlText(QStringLiteral("select * from langout_mode where LocateID=%1"), id));
    // The voice tables are rebuilt: both are deleted, defaultVoiceStatements inserts the default
    // rows, then every mode is cleared and only the chosen one is flagged, and finally the four
    // counts are set for lang_code 0 to 3.
    QStringList s = QStringList{sqlText(QStringLiteral("Delete  from langout_mode where LocateID=%1"), id),
                                sqlText(QStringLiteral("Delete  from lang_mode where LocateID=%1"), id)}
                    + database::defaultVoiceStatements(id);
    s += QStringList{
        sqlText(QStringLiteral("Update langout_mode set langout_flag=0 where LocateID=%1"), id),
        sqlText(QStringLiteral("Update langout_mode set langout_flag=1 where (langout_name=%1)and (LocateID=%2)"),
                soundMode, id),
    };
    for (int code = 0; code < 4; ++code)
        s << sqlText(QStringLiteral("Update lang_mode set lang_count=%1 where (lang_code=%2)and(LocateID=%3)"),
                     QString::number(counts[code]), QString::number(code), id);
    // The undo list deletes whatever the batch wrote (its first two statements) and reinserts both
    // tables as read; a failed read of either table stops the save before anything runs.
    const QStringList undo = QStringList{s.at(0), s.at(1)}
                             + insertStatements(QStringLiteral("langout_mode"), modes.value)
                             + insertStatements(QStringLiteral("lang_mode"), langs.value);
    if (!langs.ok() || !modes.ok() || !runTogether(m_gateway, s, undo).isEmpty()) {
        tell(QStringLiteral("声音配置修改不成功！请重试！"));
        return false;
    }
    tell(QStringLiteral("声音配置修改成功！"));
    return true;
}

bool SysConfig::saveHours()
{
    // Nothing loaded or nothing changed counts as saved, and no message is shown.
    if (!m_hours.isOpen() || m_hours.changeCount() == 0)
        return true;
    // failed starts at 1, so any path that gets no integer answer counts as a failure; on both
    // paths only 0 counts as success.
    int failed = 1;
    if (m_gateway.dataModule().sysInfo().isDirect()) {
        failed = m_gateway.SaveDelta(m_hours, QStringLiteral("QueueSys"), QStringLiteral("LocateID,TheName"));
    } else {
        // The server receives the delta as CBOR, the table, its key fields and an empty fourth
        // argument.
        QCborArray args{m_hours.delta().toCbor(), QStringLiteral("QueueSys"), QStringLiteral("LocateID,TheName"),
                        QString()};
        const foundation::RemoteReply r = callApplicationServer(m_gateway, QStringLiteral("SaveOneTable"), args);
        // A failed call or a non-integer result is taken as 1.
        failed = r.ok() && r.result.isInteger() ? int(r.result.toInteger()) : 1;
    }
    if (failed != 0) {
        tell(QStringLiteral("时间保存失败！"));
        return false;
    }
    // Stored: a second save must not send the same rows again.
    m_hours.mergeChangeLog();
    tell(QStringLiteral("时间保存成功！"));
    return true;
}

} // namespace console
