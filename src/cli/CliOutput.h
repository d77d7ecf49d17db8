#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

// What every command of dravoni-cli says the same way, so a script can trust
// it whichever command it runs: the exit statuses, the options each command
// that uses them takes alike, and with --json what goes to standard output.
// There a listing prints one JSON document and a run prints JSON lines while
// it works (progress, at most once a second, and one line per item), and
// either ends with one result object; every document and line carries
// "schema": 1 (resources/schema/). Texts meant for a person go to standard
// error while --json is given, so standard output is never anything but JSON.
namespace cli {

// How a command ended; each has one exit status, the same for every command.
enum class Outcome {
    Done,         // 0: everything asked was done
    Failures,     // 1: done, but some items were not erased (or traces left, or not recorded)
    Usage,        // 2: the command line was wrong
    Refused,      // 3: refused before anything was changed
    VerifyFailed, // 4: read back after the last pass, something was not what was written
    NotFound,     // 5: the path, volume, device, run or application named is not there
    Interrupted,  // 128 + the signal (130 for SIGINT, 143 for SIGTERM)
};

int exitStatus(Outcome outcome, int signal = 0);
// The outcome an exit status stands for.
Outcome outcomeOfStatus(int status);
// The outcome's word in a result object: "done", "failures", "usage",
// "refused", "verify-failed", "not-found", "interrupted".
QString outcomeKey(Outcome outcome);

// The options that mean the same for every command that takes them.
enum Option : unsigned {
    Json = 1u << 0,      // --json
    Yes = 1u << 1,       // --yes: the confirmation a destructive command asks for
    DryRun = 1u << 2,    // --dry-run: say what would be erased, change nothing
    Report = 1u << 3,    // --report FILE: the run's signed report, written right after the run
    HistoryDb = 1u << 4, // --history-db PATH: the history database to record in or read
};

struct Options {
    bool json = false;
    bool yes = false;
    bool dryRun = false;
    QString report;    // empty: none asked
    QString historyDb; // empty: the one among the resources
};
const Options &options();
inline bool json()
{
    return options().json;
}

// Takes the options in takes out of args (the arguments after the verb, as
// the system gave them) until a "--"; a value that is not UTF-8 is refused,
// since it could not name the same file again. The command name is for the
// messages. -1 when all was well, else the exit status of a usage error.
int takeOptions(const char *command, unsigned takes, QList<QByteArray> &args);

// Whether --report asks for a PDF, which is drawn with QtGui.
bool reportIsPdf();

// Whether the history database named with --history-db can be recorded in
// (made when missing); says why not. True when none was named.
bool historyReady();

// Where a person's text goes: standard output, or standard error with --json.
FILE *out();

// Says why the command did not do what it was asked, on standard error
// ("dravoni-cli COMMAND: why"); the last one said is the reason of the result
// object. refusal is a stable word for a script ("system-volume").
void fail(const QString &why, const QString &refusal = {});
QString lastReason();

// A path as a JSON value: the string when its bytes are UTF-8; otherwise an
// object with the bytes in base64 and the escaped form a person can read
// ({"base64": "L2Ev/w==", "escaped": "/a/\\xff"}), so a script never acts on
// a name that differs from the file's.
QJsonValue pathValue(QByteArrayView bytes);

// One JSON line of a run on standard output, flushed at once: "schema" and
// "event" are added.
void event(const char *name, QJsonObject fields);

// Progress lines of a run, at most one a second; the first at once.
class ProgressLines
{
public:
    void report(const QJsonObject &fields);

private:
    QElapsedTimer m_last;
};

// What a command reports at its end. A listing fills fields with what it lists.
struct Result {
    Result() = default;
    explicit Result(Outcome o) : outcome(o) {}
    Outcome outcome = Outcome::Done;
    int signal = 0;     // with Interrupted
    QString key;        // the history key the run made; empty when it made none
    bool isRun = false; // a run: the result carries key, items, caveats and report
    QJsonArray items;
    QStringList caveats;
    QJsonObject fields;
};

// Ends the command: with --report writes the run's report for key (a
// report that cannot be written makes the outcome Failures), prints the
// result object with --json, and returns the exit status.
int finish(Result result);
// For main: with --json, prints a result object for a command that ended
// without one (a usage error, a refusal before its work began).
void finishUnsaid(const QString &command, int status);
// The command being run, for the result object; isRun: its result is a
// run's (key, items, caveats, report) however early it ends.
void setCommand(const QString &name, bool isRun = false);

} // namespace cli
