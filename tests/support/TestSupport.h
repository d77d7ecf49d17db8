#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <sys/types.h>

// Gives every test program a home of its own: HOME, the XDG folders and a fresh
// copy of the clean resources, so no test sees the developer's settings or
// history, nor another test's.
namespace TestSupport {

// Must run before the application object is created (QSettings and
// QStandardPaths read the environment once).
void isolate();
// Removes the isolated home and everything in it (set DRAVONI_KEEP_TEST_HOME
// to keep it for a look); it stays on the file system it was made on.
void removeHome();
// Copies the clean resources into the isolated home and points the program at them.
void seedResources();
// The clean copy of a resource file as a new installation gets it: the
// settings and catalogue files from the source tree, the empty history
// database built into build/dist. Never build/resources, which the program
// writes whenever someone runs it from the build tree.
QString cleanResource(const QString &name);
// Puts a fresh, empty history database (owner read and write only) into the
// isolated resources, replacing the one there; false when it cannot.
bool freshHistoryDatabase();
QString homeDir();
QString resourcesDir();
QString buildDir();
QString binary(const QString &name); // build/bin/<name>

// Diagnostic lines the program wrote to the system log since the last clear.
void captureLog();
QStringList logLines();
void clearLog();

// Runs a command as the unprivileged user nobody (65534), which is how a test
// sees permissions at all on machines where it runs as root.
int runAsNobody(const QStringList &command, QByteArray *output = nullptr, int timeoutMs = 120000);
bool isRoot();

// Starts, as nobody, another process that opens the SQLite database at path
// and holds a lock on it ("begin immediate" or "begin exclusive") until its
// standard input is closed. False (with why) when it did not get the lock.
bool holdDatabaseLock(QProcess &holder, const QString &path, const QString &begin, QByteArray *why = nullptr);

// Moves the test into a mount namespace of its own whose mounts no other
// program sees: every other Dravoni on the machine (the screens of the UI
// tests run alongside) removes a fill folder that no run holds as soon as it
// sees its volume mounted, which is what free-space tests plant to find
// again. Empty on success, else why not.
QString privateMounts();

// Waits until holds() is true, looking again whenever something is made,
// written, closed, moved or removed in one of the folders (which must
// exist); false when timeoutMs passed first.
bool waitOnFolders(const QStringList &folders, const std::function<bool()> &holds, int timeoutMs);

// Waits until no process holds the device node open (a FUSE daemon that is
// still exiting), woken by each close of it; false when timeoutMs passed first.
bool waitUntilReleased(const QString &device, int timeoutMs);

// Waits until no process of the process group is left, woken by each of
// their ends; false when timeoutMs passed first.
bool waitForProcessGroup(pid_t group, int timeoutMs);

// How many copies of a repeated random block a raw image still holds:
// 48-byte probes at three offsets of the block, counted.
qsizetype patternCopies(const QByteArray &image, const QByteArray &block);

} // namespace TestSupport

#define DRAVONI_TEST_MAIN(TestObject, AppClass)                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        TestSupport::isolate();                                                                                        \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestSupport::seedResources();                                                                                  \
        TestSupport::captureLog();                                                                                     \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        const int status = QTest::qExec(&tc, argc, argv);                                                              \
        TestSupport::removeHome();                                                                                     \
        return status;                                                                                                 \
    }
