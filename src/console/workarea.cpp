/*
 * Holds the main window's menu table, the form-class-to-caption table, and the tab bookkeeping
 * behind the work area. The menu and captions are static tables built on first use. WorkArea keeps
 * the open tabs in order and a lower-cased key map that allows one tab per form class. It
 * announces each change through tabAdded, tabRemoved and tabSelected. open and closed are the only
 * paths that change the key map, so the vector and the map stay in step.
 */
#include "workarea.h"

namespace console {

const QVector<MenuEntry> &mainMenu()
{
    // Built once on the first call (a function-local static, initialised once even across
    // threads); the vector's order is the order the menu is laid out in.
    static const QVector<MenuEntry> menu = [] {
        const QString sys = QStringLiteral("系统管理(&S)"), base = QStringLiteral("基本资料"),
                      conf = QStringLiteral("业务配置(&C)"), rep = QStringLiteral("报表(&S)"),
                      sum = QStringLiteral("排队号码汇总分析报表"), help = QStringLiteral("帮助(&H)");
        using K = MenuEntry::Kind;
        // Entries without a sixth value keep grouping -1; only the three TfQueueReport entries
        // carry 0, 1 and 2, which tell apart one form class opened three ways.
        return QVector<MenuEntry>{
            {sys, {}, QStringLiteral("升级数据库"), QStringLiteral("UpgradeDatabase"), K::Action},
            {sys, {}, QStringLiteral("修改管理员口令"), QStringLiteral("ChangeBuiltInPassword"), K::Action},
            {sys, {}, QStringLiteral("数据维护"), QStringLiteral("TFDeleteQueue"), K::Modal},
            {sys, {}, QStringLiteral("退出系统"), QStringLiteral("Exit"), K::Action},
            {base, {}, QStringLiteral("区域资料"), QStringLiteral("TfRegion"), K::Tab},
            {base, {}, QStringLiteral("门店资料"), QStringLiteral("TfLocate"), K::Tab},
            {base, {}, QStringLiteral("员工资料"), QStringLiteral("TfPub_User"), K::Tab},
            {conf, {}, QStringLiteral("系统配置"), QStringLiteral("TFSysConfig"), K::Modal},
            {conf, {}, QStringLiteral("业务配置"), QStringLiteral("TFServerConfig"), K::Tab},
            {conf, {}, QStringLiteral("窗口配置"), QStringLiteral("TFwindowConfig"), K::Tab},
            {conf, {}, QStringLiteral("条屏配置"), QStringLiteral("TFwindowDisPlay"), K::Tab},
            {rep, {}, QStringLiteral("排队号码明细查询报表"), QStringLiteral("TfQueueList"), K::Tab},
            {rep, {}, QStringLiteral("排队号码超时明细报表"), QStringLiteral("TfOverQueueReport"), K::Tab},
            {rep, sum, QStringLiteral("按时间段汇总"), QStringLiteral("TfTimeBetweenReport"), K::Tab},
            {rep, sum, QStringLiteral("按日汇总"), QStringLiteral("TfDayListReport"), K::Tab},
            {rep, sum, QStringLiteral("按星期汇总"), QStringLiteral("TfWeekListReport"), K::Tab},
            {rep, sum, QStringLiteral("按业务汇总"), QStringLiteral("TfQueueReport"), K::Tab, 0},
            {rep, sum, QStringLiteral("按员工汇总"), QStringLiteral("TfQueueReport"), K::Tab, 1},
            {rep, sum, QStringLiteral("按窗口汇总"), QStringLiteral("TfQueueReport"), K::Tab, 2},
            {rep, {}, QStringLiteral("排队号码耗费时间分析报表"), QStringLiteral("TfavgTime"), K::Tab},
            {rep, {}, QStringLiteral("排队系统动态监控报表"), QStringLiteral("TfOndrell"), K::Tab},
            {help, {}, QStringLiteral("计算器"), QStringLiteral("Calculator"), K::Action},
            {help, {}, QStringLiteral("计事本"), QStringLiteral("Notepad"), K::Action},
            {help, {}, QStringLiteral("关于...."), QStringLiteral("TFaboutForm"), K::Modal},
        };
    }();
    // A reference to the static, valid for the rest of the program.
    return menu;
}

QString formCaption(const QString &key)
{
    // Looked up by exact key, unlike WorkArea's lower-cased map; it also captions TfrmShip, which
    // no menu entry names.
    static const QHash<QString, QString> captions = {
        {QStringLiteral("TfRegion"), QStringLiteral("区域配置")},
        {QStringLiteral("TfLocate"), QStringLiteral("营业厅资料")},
        {QStringLiteral("TfPub_User"), QStringLiteral("用户资料")},
        {QStringLiteral("TFServerConfig"), QStringLiteral("业务配置")},
        {QStringLiteral("TFwindowConfig"), QStringLiteral("窗口配置")},
        {QStringLiteral("TFwindowDisPlay"), QStringLiteral("条屏内容配置")},
        {QStringLiteral("TFSysConfig"), QStringLiteral("系统配置")},
        {QStringLiteral("TFDeleteQueue"), QStringLiteral("数据编护")},
        {QStringLiteral("TfQueueList"), QStringLiteral("排队号码明细查询")},
        {QStringLiteral("TfOverQueueReport"), QStringLiteral("排队系统超时明细统计")},
        {QStringLiteral("TfQueueReport"), QStringLiteral("排队号码汇总分析报表")},
        {QStringLiteral("TfTimeBetweenReport"), QStringLiteral("排队系统按时间段统计报表")},
        {QStringLiteral("TfDayListReport"), QStringLiteral("排队系统日统计报表")},
        {QStringLiteral("TfWeekListReport"), QStringLiteral("排队系统日统计报表")},
        {QStringLiteral("TfavgTime"), QStringLiteral("排队号码时间分析报表")},
        {QStringLiteral("TfOndrell"), QStringLiteral("排队系统动态监控报表")},
        {QStringLiteral("TfrmShip"), QStringLiteral("导航")},
    };
    // value() gives an empty QString for a key not in the table.
    return captions.value(key);
}

// created must point somewhere: it is written before anything else is checked.
int WorkArea::open(const QString &key, const QString &caption, bool *created)
{
    // tagOf lower-cases the key, so "tfregion" finds the tab opened as "TfRegion".
    const int existing = tagOf(key);
    *created = existing < 0;
    // An already open class is only reselected; tabSelected fires again and the same tag comes
    // back.
    if (existing >= 0) {
        select(existing);
        return existing;
    }
    // Post-increment: the first tab is 0, the next 1, and so on; the counter never goes down, so a
    // closed tab's number never returns.
    const int tag = m_counter++;
    m_tabs.push_back({tag, caption, key});
    // Stored lower-cased to match tagOf, and before tabAdded so listeners already see the tab as
    // open.
    m_open.insert(key.toLower(), tag);
    emit tabAdded(tag);
    select(tag);
    return tag;
}

void WorkArea::closed(int tag)
{
    // An unknown or already closed tag is ignored, so a second close of the same tab does nothing.
    const int i = indexOf(tag);
    if (i < 0)
        return;
    // The key is read from the tab before the tab is removed, and dropping it lets the class open
    // anew.
    m_open.remove(m_tabs.at(i).key.toLower());
    m_tabs.remove(i);
    emit tabRemoved(tag);
    // Only when the closed tab was current does selection move, to the tab now at the same index
    // or the last one. Example: tabs with tags 3, 5 and 8, closing 5 at index 1 leaves 3 and 8,
    // and qMin(1, 1) picks 8; closing 8 at index 2 picks 5. With no tabs left the selection is -1.
    if (m_current == tag)
        select(m_tabs.isEmpty() ? -1 : m_tabs.at(qMin(i, int(m_tabs.size()) - 1)).tag);
}

// Not checked against m_tabs: any tag, -1 included, becomes current, and the signal fires even
// when nothing changed.
void WorkArea::select(int tag)
{
    m_current = tag;
    emit tabSelected(tag);
}

// A linear scan in tab order; -1 when no tab has the tag.
int WorkArea::indexOf(int tag) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i).tag == tag)
            return i;
    return -1;
}

} // namespace console
