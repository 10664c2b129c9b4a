#pragma once

#include "foundation/gateway.h"

#include <QObject>

namespace foundation {
class Dialogs;
}

namespace console {

// The per-store settings dialog's logic: the ticket lines, the voice settings and the
// issuing hours of the store chosen in the list. Saving acts on one page.
class SysConfig : public QObject {
    Q_OBJECT
public:
    enum Page { PrintPage = 0, VoicePage = 1, HoursPage = 2 };

    SysConfig(foundation::Gateway &gateway, const foundation::LoginValues &login, foundation::Dialogs &dialogs,
              QObject *parent = nullptr);

    // Creation: the stores and the login's store chosen.
    void create();
    const foundation::RecordSet &stores() const { return m_stores; }
    int storeRow() const { return m_storeRow; }
    // A row of the store list: that store's three pages are loaded again.
    void selectStore(int row);
    QString storeId() const { return m_storeId; }
    QString storeName() const { return m_storeName; }

    // The pages' contents.
    QString printText;            // the memo, a line each
    int counts[4] = {0, 0, 0, 0}; // 女声国语, 男声国语, 女声粤语, 男声粤语
    QString soundMode;            // "逐位叫号" or "逐数叫号"
    foundation::RecordSet &hours() { return m_hours; }

    static QStringList soundModes() { return {QStringLiteral("逐位叫号"), QStringLiteral("逐数叫号")}; }
    static QStringList hourNames();
    // The memo's lines as the person sees them: a final line break opens no line.
    static QStringList lines(const QString &text);

    // "确    定" on page: true when it was saved.
    bool save(int page);

signals:
    void storeLoaded();

private:
    bool savePrintText();
    bool saveVoices();
    bool saveHours();
    void tell(const QString &text);

    foundation::Gateway &m_gateway;
    const foundation::LoginValues &m_login;
    foundation::Dialogs &m_dialogs;
    foundation::RecordSet m_stores, m_hours;
    int m_storeRow = -1;
    QString m_storeId, m_storeName;
};

} // namespace console
