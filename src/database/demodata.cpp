/*
 * Builds the SQL rows for a new store and for the demo hall, and runs them in order. The defaults
 * are the voice languages and call modes, the business hours and twenty window flag rows.
 * createDemoStore writes the region and the store, then the store defaults, then the demo hall's
 * own businesses, windows, displays, users and ticket foot lines. runAll stops at the first
 * statement that fails.
 */
#include "demodata.h"

#include "engine.h"
#include "queuecodes.h"
#include "sqlquote.h"

#include <QStringList>

namespace database {

// Statements run one by one; the first failure is returned with the failing SQL added to its
// message. Statements that ran before it are not undone here.
static Result runAll(Engine &engine, const QStringList &statements)
{
    Result r;
    for (const QString &s : statements) {
        r = engine.execute(s);
        if (!r.ok()) {
            r.error = QStringLiteral("%1\n  in: %2").arg(r.error, s);
            return r;
        }
    }
    return r;
}

QStringList defaultVoiceStatements(const QString &store)
{
    // Four lang_mode rows (codes 0 to 3, lang_count 1 or 0) and two langout_mode rows (codes 0 and
    // 1, flag equal to the code) are written for the given store.
    return {
        sqlText(QStringLiteral("INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], "
                               "[LocateID])values('女声普通话', 0, 1, %1)"),
                store),
        sqlText(QStringLiteral("INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], "
                               "[LocateID])values('男声普通话', 1, 0, %1)"),
                store),
        sqlText(QStringLiteral("INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], "
                               "[LocateID])values('女声广东话', 2, 1, %1)"),
                store),
        sqlText(QStringLiteral("INSERT INTO[lang_mode]([lang_name], [lang_code], [lang_count], "
                               "[LocateID])values('男声广东话', 3, 0, %1)"),
                store),
        sqlText(QStringLiteral("INSERT INTO[langout_mode]([langout_name], [langout_code], [langout_flag], "
                               "[locateID])values('逐位叫号', 0, 0, %1)"),
                store),
        sqlText(QStringLiteral("INSERT INTO[langout_mode]([langout_name], [langout_code], [langout_flag], "
                               "[locateID])values('逐数叫号', 1, 1, %1)"),
                store),
    };
}

QStringList storeDefaultStatements(const QString &store)
{
    // The voice rows come first, then the four hour rows, then the window flags.
    QStringList s = defaultVoiceStatements(store);
    s += QStringList{
        sqlText(
            QStringLiteral("INSERT INTO[QueueSys]([TheName], [TheNumber], [Remark], [LocateID])values('AMStartTime', "
                           "'08:00:00', NULL, %1)"),
            store),
        sqlText(QStringLiteral("INSERT INTO[QueueSys]([TheName], [TheNumber], [Remark], [LocateID])values('AMEndTime', "
                               "'12:00:00', NULL, %1)"),
                store),
        sqlText(
            QStringLiteral("INSERT INTO[QueueSys]([TheName], [TheNumber], [Remark], [LocateID])values('PMStartTime', "
                           "'12:00:00', NULL, %1)"),
            store),
        sqlText(QStringLiteral("INSERT INTO[QueueSys]([TheName], [TheNumber], [Remark], [LocateID])values('PMEndTime', "
                               "'20:00:00', NULL, %1)"),
                store),
        sqlText(QStringLiteral("delete from  windowflag where LocateID=%1"), store),
    };
    // Windows 1 to 20 get a flag row whatever windows the store configures. Each starts as
    // ControllerDown, and the delete before them keeps a second run from doubling the rows.
    for (int n = 1; n <= 20; ++n)
        s << sqlText(QStringLiteral("insert into windowflag(windowid,callflag,LocateID)values(%1,%2,%3 )"),
                     QString::number(n), callflag::ControllerDown, store);
    return s;
}

Result writeStoreDefaults(Engine &engine, const QString &store)
{
    // Each call inserts the voice and hour rows again, so it belongs to a store being set up.
    return runAll(engine, storeDefaultStatements(store));
}

// The demo hall's own rows, after a new store's defaults: hours around the clock,
// businesses A to C, three windows with their displays, the administrator and two
// clerks, and the ticket's foot lines.
static QStringList demoHallStatements(const QString &store)
{
    // The two updates change rows written by writeStoreDefaults, so this list must run after it.
    // The businesses get ServiceLevel 3, 2 and 1. Window 1 serves 000001 and 000002, window 2
    // serves 000002 and 000003, and window 3 serves 000003 and then 000001, with First and
    // IsAcceptNum set to '1'.
    QStringList s = {
        // The demo hall issues tickets around the clock.
        sqlText(QStringLiteral("Update QueueSys Set TheNumber='00:00:00' Where TheName='AMStartTime' and LocateID=%1"),
                store),
        sqlText(QStringLiteral("Update QueueSys Set TheNumber='23:59:59' Where TheName='PMEndTime' and LocateID=%1"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "Pellow(ServiceTypeID,ServiceType,servicedescription,Identifier,LocateID,ModifyDTM,ServiceLevel) "
                    "Values ('000001','A','个人业务','请携带身份证',%1,GetDate(),3)"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "Pellow(ServiceTypeID,ServiceType,servicedescription,Identifier,LocateID,ModifyDTM,ServiceLevel) "
                    "Values ('000002','B','对公业务','请携带营业执照及公章',%1,GetDate(),2)"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "Pellow(ServiceTypeID,ServiceType,servicedescription,Identifier,LocateID,ModifyDTM,ServiceLevel) "
                    "Values ('000003','C','理财咨询','',%1,GetDate(),1)"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "WindowStatus_Config(WindowID,LocateID,LEDAddr,First,ServiceType0,ServiceType1,AllowUsed,Status) "
                    "Values (1,%1,1,'0','000001','000002','1','00')"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "WindowStatus_Config(WindowID,LocateID,LEDAddr,First,ServiceType0,ServiceType1,AllowUsed,Status) "
                    "Values (2,%1,2,'0','000002','000003','1','00')"),
                store),
        sqlText(QStringLiteral(
                    "Insert Into "
                    "WindowStatus_Config(WindowID,LocateID,LEDAddr,First,ServiceType0,ServiceType1,AllowUsed,Status,"
                    "IsAcceptNum) "
                    "Values (3,%1,3,'1','000003','000001','1','00','1')"),
                store),
        sqlText(
            QStringLiteral(
                "Insert Into WindowDisplay(LocateID,WindowID,DisplayText,Remark) Values (%1,1,'1号窗口','个人业务')"),
            store),
        sqlText(
            QStringLiteral(
                "Insert Into WindowDisplay(LocateID,WindowID,DisplayText,Remark) Values (%1,2,'2号窗口','对公业务')"),
            store),
        sqlText(
            QStringLiteral(
                "Insert Into WindowDisplay(LocateID,WindowID,DisplayText,Remark) Values (%1,3,'3号窗口','理财咨询')"),
            store),
        sqlText(QStringLiteral("Insert Into Pub_User(UserCode,Code,UserName,PASSSTR,LocateID,LEVELS,AllowUsed,Remark) "
                               "Values ('Admin','ADMIN','系统管理员','',%1,'管理员','1','')"),
                store),
        sqlText(QStringLiteral("Insert Into Pub_User(UserCode,Code,UserName,PASSSTR,LocateID,LEVELS,AllowUsed,Remark) "
                               "Values ('000001','1001','张敏','1',%1,'操作员','1','')"),
                store),
        sqlText(QStringLiteral("Insert Into Pub_User(UserCode,Code,UserName,PASSSTR,LocateID,LEVELS,AllowUsed,Remark) "
                               "Values ('000002','1002','李强','1',%1,'操作员','1','')"),
                store),
    };
    // Each foot line is stored with textcode equal to its place in this list, 0 to 4.
    const QStringList lines = {QStringLiteral("欢迎光临示范营业厅"), QStringLiteral("请留意叫号屏幕与广播"),
                               QStringLiteral("过号请重新取号"), QStringLiteral("服务热线：95555"),
                               QStringLiteral("谢谢惠顾")};
    for (int i = 0; i < lines.size(); ++i)
        s << sqlText(QStringLiteral("Insert Into Print_Text(textcode,content,locateID) Values(%1,%2,%3)"),
                     QString::number(i), lines.at(i), store);
    return s;
}

Result createDemoStore(Engine &engine)
{
    // Every demo row uses the store ID kDemoStore.
    const QString store = QString::fromLatin1(kDemoStore);
    // The region comes first because the store row names it through RegionID 000001, and the store
    // row comes before any of its defaults.
    Result r = runAll(
        engine,
        {
            QStringLiteral("Insert Into Region(RegionID,RegionNM,Code,Des,ModifyDTM) Values "
                           "('000001','示范区域','01','',GetDate())"),
            sqlText(QStringLiteral(
                        "Insert Into "
                        "Locate(LocateID,LocateNM,Code,RegionID,Des,LinkMen,Telephone,shopArea,shopPerson,modifyDTM) "
                        "Values (%1,'示范营业厅','0001','000001','','','','','',GetDate())"),
                    store),
        });
    if (!r.ok())
        return r;
    // The defaults go in before the demo rows, which update two of the hour rows.
    r = writeStoreDefaults(engine, store);
    if (!r.ok())
        return r;
    return runAll(engine, demoHallStatements(store));
}

} // namespace database
