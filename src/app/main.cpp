#include "app/AppDelegate.h"
#include "app/InstanceGuard.h"
#include "app/MyNSApplication.h"
#include "core/erasure/EraseEngine.h"
#include "core/log/Log.h"
#include "platform/PowerAssertion.h"

int main(int argc, char **argv)
{
    // Before the first thread: a small erase would otherwise wait for the kernel.
    erasure::prepareDescriptors();
    MyNSApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Dravoni"));
    app.setOrganizationDomain(QStringLiteral("pelnor.com"));
    app.setDesktopFileName(QStringLiteral("dravoni"));

    // A second start only asks the running instance to come forward.
    if (InstanceGuard::askRunningInstanceToComeForward())
        return 0;

    if (platform::PowerAssertion::prevent(QStringLiteral("PreventUserIdleDisplaySleep")))
        Log::write(QStringLiteral("prevent sleep!"));

    AppDelegate delegate;
    delegate.awakeFromNib();
    if (!delegate.applicationDidFinishLaunching()) {
        platform::PowerAssertion::release();
        return 0;
    }
    const int status = app.exec();
    platform::PowerAssertion::release();
    return status;
}
