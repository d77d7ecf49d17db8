#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>

extern char **environ;

namespace platform {

bool Workspace::openUrl(const QString &address)
{
    if (address.trimmed().isEmpty())
        return false;
    const QUrl url(address);
    // A bare host name parses as a valid relative URL without a scheme, so it is refused here.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

namespace {

// How long an opener may take to say that nothing takes the address; one
// still running then has handed it on (or is the browser itself).
constexpr qint64 kOpenerVerdictMs = 5000;

} // namespace

bool Workspace::openUrl(const QString &address, QObject *context, std::function<void()> notOpened)
{
    if (address.trimmed().isEmpty())
        return false;
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QByteArray target = url.toEncoded();
    char program[] = "xdg-open";
    char *argv[] = {program, const_cast<char *>(target.constData()), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the browser it may start outlives this program
    // and a terminal's Ctrl+C meant for it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // glibc 2.36 declares pidfd_open without C linkage; the call itself is plain.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Not watched: it is reaped whenever it ends.
        std::thread([pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
        return true;
    }
    // The watch belongs to the application, so the opener is reaped even
    // when the screen that asked is gone.
    auto *watch = new QSocketNotifier(pidfd, QSocketNotifier::Read, QCoreApplication::instance());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(
        watch, &QSocketNotifier::activated, watch,
        [watch, pid, pidfd, started, guard = QPointer<QObject>(context), notOpened = std::move(notOpened)] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == 0)
                return;
            watch->setEnabled(false);
            watch->deleteLater();
            ::close(pidfd);
            const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            if (failed && started->elapsed() < kOpenerVerdictMs && guard && notOpened)
                notOpened();
        });
    return true;
}

bool Workspace::openPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Workspace::revealInFileManager(const QString &path)
{
    if (path.isEmpty())
        return false;
    QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                      QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    // The file manager is asked over D-Bus to show the item itself. The call blocks, so its wait
    // is cut to 3 seconds; with no such service, an error or a timeout, the enclosing folder is
    // opened instead.
    if (fm.isValid()) {
        fm.setTimeout(3000);
        const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"),
                                           QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return openPath(QFileInfo(path).absolutePath());
}

} // namespace platform
