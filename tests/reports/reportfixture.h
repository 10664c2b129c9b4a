#pragma once

#include "database/dbfixture.h"

// Now is Tuesday 2026-03-10 12:00. Service A of the demo store: over-waited beyond 10
// minutes, over-served beyond 5; B never over-waited (limit 0), over-served beyond 10.
// A second store in a second region offers A too (same letter and name), limits 10 and 10.
struct TwoStoreFixture : DbFixture {
    TwoStoreFixture()
    {
        clock = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
        exec(QStringLiteral("Update Pellow Set OverWaitTime=10, DoTime=5 Where ServiceTypeID='000001'"));
        exec(QStringLiteral("Update Pellow Set OverWaitTime=0, DoTime=10 Where ServiceTypeID='000002'"));
        exec(QStringLiteral("Insert Into Region(RegionID,RegionNM,Code) Values ('000002','第二区域','02')"));
        exec(QStringLiteral("Insert Into Locate(LocateID,LocateNM,Code,RegionID) Values ('000002','第二营业厅','0002','000002')"));
        exec(QStringLiteral("Insert Into Pellow(ServiceTypeID,ServiceType,servicedescription,LocateID,OverWaitTime,DoTime) "
                            "Values ('000001','A','个人业务','000002',10,10)"));
    }
};
