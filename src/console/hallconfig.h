#pragma once

#include "tfbasebill.h"

namespace console {

// Business types of a store with their member-level variants (a detail list).
class TFServerConfig : public TFBaseBill {
    Q_OBJECT
public:
    explicit TFServerConfig(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("业务配置"); }

    // The variants of the current business type (rows of detail()).
    foundation::RecordSet &detail() { return m_detail; }
    QVector<int> detailRows() const;
    int appendDetail();
    // "删除明细": the variant goes, and the business type counts as modified.
    void deleteDetail(int detailRow);
    bool setDetailValue(int detailRow, const QString &field, const QVariant &value);
    bool setValue(const QString &field, const QVariant &value) override;
    int pendingChanges() const override { return m_master.changeCount() + m_detail.changeCount(); }

    // The member levels: keys (VIPLEVEL.MSQ when present) and their names.
    QStringList vipKeys{QStringLiteral("20110"), QStringLiteral("20111"), QStringLiteral("20112"),
                        QStringLiteral("20113")};
    const QStringList vipNames{QStringLiteral("普通"), QStringLiteral("银卡"), QStringLiteral("金卡"),
                               QStringLiteral("钻卡")};
    static QStringList statusKeys();
    static QStringList statusNames();

signals:
    void detailChanged();

protected:
    void LoadMaster() override;
    void LoadLookups() override;
    bool CanDelete() override;
    bool ValidateRecord() override;
    bool ApplyToDatabase() override;
    void initRecord(int row) override;
    void deleteDetails() override;
    void undoDetails() override;
    void mergeDetails() override;

private:
    bool linked(int detailRow, int masterRow) const;

    foundation::RecordSet m_detail;
    int m_newKeys = 0;
};

// The windows and the LED-bar texts: rows keyed by store and window number.
class WindowRows : public TFBaseBill {
    Q_OBJECT
public:
    WindowRows(const EditorContext &context, const QString &table, QObject *parent);

protected:
    void LoadMaster() override;
    bool ValidateRecord() override;
    bool ApplyToDatabase() override;
    void initRecord(int row) override;
};

class TFwindowConfig : public WindowRows {
    Q_OBJECT
public:
    explicit TFwindowConfig(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("窗口配置"); }
    const foundation::RecordSet &businesses() const { return m_businesses; }

protected:
    void LoadLookups() override;
    bool ApplyToDatabase() override;
    void initRecord(int row) override;

private:
    foundation::RecordSet m_businesses;
};

class TFwindowDisPlay : public WindowRows {
    Q_OBJECT
public:
    explicit TFwindowDisPlay(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("条屏内容配置"); }

protected:
    void LoadLookups() override { loadStores(); }
};

} // namespace console
