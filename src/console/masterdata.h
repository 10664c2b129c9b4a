#pragma once

#include "tfbasebill.h"

namespace console {

// Regions.
class TfRegion : public TFBaseBill {
    Q_OBJECT
public:
    explicit TfRegion(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("区域配置"); }

protected:
    void LoadMaster() override;
    bool ValidateRecord() override;
    bool ApplyToDatabase() override;
};

// Stores; a new store gets its default rows at once, so the other programs can work
// with it.
class TfLocate : public TFBaseBill {
    Q_OBJECT
public:
    explicit TfLocate(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("营业厅资料"); }
    const foundation::RecordSet &regions() const { return m_regions; }

    // The default rows of a new store, all or none: four voices, two calling modes,
    // four issuing hours and the call flags of windows 1 to 20. Empty on success.
    static QString writeStoreDefaults(foundation::Gateway &gateway, const QString &storeId);

protected:
    void LoadMaster() override;
    void LoadLookups() override;
    bool CanDelete() override;
    bool ValidateRecord() override;
    bool ApplyToDatabase() override;

private:
    foundation::RecordSet m_regions;
};

// Staff. Passwords reach the database only as hashes.
class TfPub_User : public TFBaseBill {
    Q_OBJECT
public:
    explicit TfPub_User(const EditorContext &context, QObject *parent = nullptr);
    QString caption() const override { return QStringLiteral("用户资料"); }
    static QStringList levels() { return {QStringLiteral("管理员"), QStringLiteral("操作员")}; }

protected:
    void LoadMaster() override;
    void LoadLookups() override { loadStores(); }
    bool CanDelete() override;
    bool ValidateRecord() override;
    bool ApplyToDatabase() override;
    void initRecord(int row) override;
};

} // namespace console
