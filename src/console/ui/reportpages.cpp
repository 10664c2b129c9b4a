/*
 * Wraps each report page in a TfBase host so the main window can show it in a tab, and registers
 * one factory per report key with TFMain, plus a modal factory for the queue clean-up dialog. Each
 * factory holds its own copy of the EditorContext and builds a fresh ReportContext from it each
 * time a form is made. The host connects the page's close request to TfBase::closeForm. When
 * TFMain::openTab sets a dynamic "grouping" property on the host, the host passes it to the
 * summary page.
 */
#include "console/ui/reportpages.h"

#include "console/tfbasebill.h"
#include "console/ui/tfmain.h"
#include "console/workarea.h"

#include "reports/ui/chartreports.h"
#include "reports/ui/reportforms.h"
#include "reports/ui/tfdeletequeue.h"

#include <QDynamicPropertyChangeEvent>
#include <QVBoxLayout>

namespace console {

namespace {

// A report page in the work area: the tab holds the page, the page's own "返回" closes
// the tab, and the summary page takes its grouping from the menu entry that opened it.
class ReportHost : public TfBase {
public:
    // The layout reparents the page into the host, so the page is deleted together with the host.
    ReportHost(reports::TfBaseList *page, QWidget *parent) : TfBase(page->caption(), parent), m_page(page)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        connect(page, &reports::TfBaseList::closeRequested, this, &TfBase::closeForm);
    }

protected:
    bool event(QEvent *e) override
    {
        // openTab calls setProperty("grouping") on the host, which raises this event. It is
        // forwarded only when the page is a TfQueueReport; other pages never see it.
        if (e->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(e)->propertyName() == "grouping")
            if (auto *summary = qobject_cast<reports::TfQueueReport *>(m_page))
                summary->setGrouping(property("grouping").toInt());
        return TfBase::event(e);
    }

private:
    reports::TfBaseList *m_page;
};

// Stores pointers to the gateway and dialogs that the EditorContext refers to, so those objects
// must outlive every page made from it.
reports::ReportContext reportContext(const EditorContext &c)
{
    reports::ReportContext r;
    r.gateway = &c.gateway;
    r.dialogs = &c.dialogs;
    r.login = c.login;
    r.appDir = c.appDir;
    return r;
}

template <typename Page>
void registerPage(TFMain &main, const EditorContext &context, const QString &key)
{
    // The context is captured by value, so the factory does not depend on the lifetime of the
    // caller's context.
    main.registerForm(key, [context](QWidget *parent) -> TfBase * {
        return new ReportHost(new Page(reportContext(context)), parent);
    });
}

} // namespace

void registerReportForms(TFMain &main, const EditorContext &context)
{
    registerPage<reports::TfQueueList>(main, context, QStringLiteral("TfQueueList"));
    registerPage<reports::TfOverQueueReport>(main, context, QStringLiteral("TfOverQueueReport"));
    registerPage<reports::TfTimeBetweenReport>(main, context, QStringLiteral("TfTimeBetweenReport"));
    registerPage<reports::TfDayListReport>(main, context, QStringLiteral("TfDayListReport"));
    registerPage<reports::TfWeekListReport>(main, context, QStringLiteral("TfWeekListReport"));
    registerPage<reports::TfQueueReport>(main, context, QStringLiteral("TfQueueReport"));
    registerPage<reports::TfavgTime>(main, context, QStringLiteral("TfavgTime"));
    registerPage<reports::TfOndrell>(main, context, QStringLiteral("TfOndrell"));
    // The clean-up dialog is built on the stack and run modally each time its menu entry is
    // chosen; nothing is kept afterwards.
    main.registerDialog(QStringLiteral("TFDeleteQueue"), [context](QWidget *parent) {
        reports::TFDeleteQueue dialog(reportContext(context), parent);
        dialog.exec();
    });
}

} // namespace console
