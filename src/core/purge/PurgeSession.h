#pragma once

#include "core/jobs/CancelToken.h"
#include "core/purge/PurgeRun.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

// The rights a purge needs, for one run: in the program itself when it runs
// as root, else through our helper ("pkexec dravoni-cli purge-helper", the
// polkit action org.dravoni.purge-device, an administrator's password each
// time), started once and asked everything the run needs, so a run asks for
// consent once. The helper checks every request itself (PurgeHelper).
namespace purge {

class PurgeSession
{
public:
    PurgeSession();
    ~PurgeSession();
    PurgeSession(const PurgeSession &) = delete;
    PurgeSession &operator=(const PurgeSession &) = delete;

    // Where the helper is: the program beside this one, else the installed one.
    static QString defaultHelperProgram();
    // Tests point these at a stand-in helper, or run in this process.
    void setHelperProgram(const QString &program) { m_helper = program; }
    void setPkexecProgram(const QString &program) { m_pkexec = program; }
    void setInProcess(bool on, PurgeEnvironment env = PurgeEnvironment::system());
    bool inProcess() const { return m_inProcess; }

    // The device's facts with its own answers, as factsToJson writes them;
    // nothing when the helper could not be had (why in refusal).
    std::optional<QJsonObject> facts(const QString &node, QString *refusal);
    PurgeResult purge(const PurgeRequest &request, const CancelToken &cancel,
                      const std::function<void(const PurgeProgress &)> &progress);

private:
    bool open(QString *refusal);
    std::optional<QByteArray> readLine(int waitMs);
    void close();
    std::optional<QJsonObject> ask(const QJsonObject &request, const std::function<void(const QJsonObject &)> &onLine,
                                   const char *finalKey);

    bool m_inProcess;
    PurgeEnvironment m_env;
    QString m_helper;
    QString m_pkexec = QStringLiteral("pkexec");
    // The helper's process and its pipes; a plain child, so that any one
    // thread at a time may talk to it.
    pid_t m_pid = -1;
    int m_toHelper = -1;
    int m_fromHelper = -1;
    QByteArray m_buffer;
    bool m_tried = false;
    bool m_sent = false; // a purge request reached the helper
    QString m_refusal;
};

// The helper's side: answers one request line, writing each line of its
// answer through emit (progress lines, then the final one). home: the home
// folder of the user pkexec ran it for, whose disk is never purged whatever
// the request says.
void answerHelperRequest(const QByteArray &line, const QString &home, const PurgeEnvironment &env,
                         const std::function<void(const QByteArray &)> &emit);
QByteArray helperReadyLine();

} // namespace purge
