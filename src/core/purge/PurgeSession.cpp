/*
 * Carries facts and purge requests to wherever the rights are: straight to readFacts and runPurge
 * when in process, else to a helper started through pkexec. The first request makes open() start
 * the helper and wait for its ready line; ask() then writes one JSON line and reads lines until
 * the final key turns up, passing progress on. The child, its pipes and the read buffer are shared
 * by all requests of a session, so requests must not overlap. answerHelperRequest is the other end
 * of the same protocol and has to agree with ask() on the keys.
 */
#include "core/purge/PurgeSession.h"

#include "core/log/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace purge {
namespace {

// pkexec shows the desktop's prompt; the user may take a while.
constexpr int kPromptWaitMs = 300000;
// The facts come at once. A purge may say nothing for hours (a Format NVM
// of a large namespace answers only at its end): its answer is waited for as
// long as the helper lives, and the helper ending ends the wait.
constexpr int kFactsWaitMs = 600000;
// A negative timeout makes poll wait without limit; the pipe closing when the helper ends is what
// wakes it.
constexpr int kPurgeWaitMs = -1;

// Compact output holds no raw line break, since one inside a string is written as an escape. The
// newline added by the sender can therefore mark the end of a message.
QByteArray line(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Both sides take the greeting from here. open() compares the helper's first line with it and
// counts anything else as a failed start.
QByteArray helperReadyLine()
{
    return QByteArrayLiteral("{\"ready\":1}");
}

PurgeSession::PurgeSession()
    : m_inProcess(::geteuid() == 0)
    , m_env(PurgeEnvironment::system())
    , m_helper(defaultHelperProgram())
{
}

PurgeSession::~PurgeSession()
{
    close();
}

// The write end must be closed before the wait: the helper takes the end of its input as the sign
// to stop, so waiting first could last forever. Every member is reset to -1, which lets the
// destructor call this again after a failure has already done so.
void PurgeSession::close()
{
    if (m_toHelper >= 0)
        ::close(m_toHelper);
    m_toHelper = -1;
    if (m_pid > 0) {
        // The helper ends when its input ends; it is not cut off in the middle of a device command.
        int status = 0;
        // A signal can interrupt the wait; trying again makes sure the child is reaped.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    // The read end stays open until the child is gone, so a last line from the helper does not
    // meet a closed pipe.
    if (m_fromHelper >= 0)
        ::close(m_fromHelper);
    m_fromHelper = -1;
}

QString PurgeSession::defaultHelperProgram()
{
    // applicationDirPath needs an application object; without one the installed path is used.
    const QString beside = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/dravoni-cli")
                               : QString();
    return !beside.isEmpty() && QFileInfo(beside).isExecutable() ? beside : QStringLiteral("/usr/bin/dravoni-cli");
}

void PurgeSession::setInProcess(bool on, PurgeEnvironment env)
{
    m_inProcess = on;
    m_env = std::move(env);
}

// Returns one line without its newline and keeps the rest for the next call: if a read brings
// "a\nb\n", this call gives "a" and the next gives "b" without polling. The wait applies to each
// poll, so it starts afresh after every chunk or signal. Nothing is returned on timeout, error or
// end of input, or once more than 1 MiB has come without a newline.
std::optional<QByteArray> PurgeSession::readLine(int waitMs)
{
    for (;;) {
        const int nl = int(m_buffer.indexOf('\n'));
        if (nl >= 0) {
            const QByteArray out = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            return out;
        }
        if (m_fromHelper < 0 || m_buffer.size() > (1 << 20))
            return std::nullopt;
        pollfd p{m_fromHelper, POLLIN, 0};
        const int rc = ::poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::read(m_fromHelper, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means the helper's end is closed; a half line left in the buffer is not
        // handed out as an answer.
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, n);
    }
}

bool PurgeSession::open(QString *refusal)
{
    // Only one start is tried per session, so a dismissed prompt does not come back with the next
    // request. Later calls repeat the first refusal, or report whether the helper is still
    // connected.
    if (m_tried) {
        if (refusal)
            *refusal = m_refusal;
        return m_pid > 0 && m_toHelper >= 0;
    }
    m_tried = true;
    int in[2], out[2], err[2];
    // O_CLOEXEC drops these descriptors at exec, while the dup2 copies on 0, 1 and 2 survive.
    // Without it the helper would inherit the write end of its own input and never see that input
    // end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        m_refusal = QStringLiteral("无法启动管理员步骤。");
        if (refusal)
            *refusal = m_refusal;
        return false;
    }
    // The names are encoded before the fork, so the child has no need to allocate memory for them;
    // another thread could have held the allocator's lock at that moment.
    const QByteArray pkexec = QFile::encodeName(m_pkexec), helper = QFile::encodeName(m_helper);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // If exec fails the child leaves with _exit, which runs none of the destructors or exit
        // handlers copied from the parent.
        const char *argv[] = {pkexec.constData(), helper.constData(), "purge-helper", nullptr};
        ::execvp(argv[0], const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent by now; an open copy of out[1] here would hide the
    // end of the helper's output.
    m_pid = pid;
    m_toHelper = in[1];
    m_fromHelper = out[0];
    const std::optional<QByteArray> first = pid > 0 ? readLine(kPromptWaitMs) : std::nullopt;
    const bool ok = first && first->trimmed() == helperReadyLine();
    if (!ok) {
        char said[4096];
        const ssize_t n = ::read(err[0], said, sizeof said);
        const QString words = n > 0 ? QString::fromLocal8Bit(said, int(n)).trimmed() : QString();
        close();
        // pkexec: 126 the prompt was dismissed, 127 no authorization could be had
        m_refusal = words.isEmpty() ? QStringLiteral("未获得管理员授权。")
                                    : QStringLiteral("未获得管理员授权：%1").arg(words);
        Log::write(QStringLiteral("Purge helper not started: %1").arg(words));
        if (refusal)
            *refusal = m_refusal;
    }
    ::close(err[0]);
    return ok;
}

// Sends one request and returns the object under finalKey. When nothing is returned, m_refusal
// says why. A helper that is lost closes the session for good, while a "bad" answer leaves it open
// for further requests.
std::optional<QJsonObject> PurgeSession::ask(const QJsonObject &request,
                                             const std::function<void(const QJsonObject &)> &onLine,
                                             const char *finalKey)
{
    if (!open(nullptr))
        return std::nullopt;
    const QByteArray text = line(request) + '\n';
    // A request written only in part counts as failed, because the helper could not read half a
    // line as JSON.
    if (::write(m_toHelper, text.constData(), size_t(text.size())) != text.size()) {
        m_refusal = QStringLiteral("管理员步骤意外结束。");
        return std::nullopt;
    }
    m_sent = true;
    for (;;) {
        const std::optional<QByteArray> answer = readLine(
            QLatin1String(finalKey) == QLatin1String("facts") ? kFactsWaitMs : kPurgeWaitMs);
        if (!answer) {
            m_refusal = QStringLiteral("管理员步骤意外结束。");
            close();
            return std::nullopt;
        }
        // A line that is not a JSON object becomes an empty one, matches none of the keys and is
        // passed over.
        const QJsonObject o = QJsonDocument::fromJson(*answer).object();
        if (o.contains(QLatin1String(finalKey)))
            return o.value(QLatin1String(finalKey)).toObject();
        if (o.contains(QLatin1String("progress")) && onLine)
            onLine(o.value(QLatin1String("progress")).toObject());
        if (o.contains(QLatin1String("bad"))) {
            m_refusal = QStringLiteral("管理员步骤拒绝了请求。");
            return std::nullopt;
        }
    }
}

std::optional<QJsonObject> PurgeSession::facts(const QString &node, QString *refusal)
{
    // Both ways build the object with factsToJson, so callers see the same shape whichever side
    // read the device.
    if (m_inProcess)
        return factsToJson(readFacts(node, m_env));
    std::optional<QJsonObject> o = ask(
        {{QStringLiteral("op"), QStringLiteral("facts")}, {QStringLiteral("node"), node}}, {}, "facts");
    if (!o && refusal)
        *refusal = m_refusal;
    return o;
}

PurgeResult PurgeSession::purge(const PurgeRequest &request, const CancelToken &cancel,
                                const std::function<void(const PurgeProgress &)> &progress)
{
    if (m_inProcess)
        return runPurge(request, m_env, cancel, progress);
    QJsonObject o = request.toJson();
    // "op" sits beside the request's own fields in one object; the helper picks its branch by it
    // and reads the rest with PurgeRequest::fromJson.
    o.insert(QStringLiteral("op"), QStringLiteral("purge"));
    // Once the helper has the request it runs to its end: a cancel only
    // stops the sampling before the method, which the helper does not wait
    // for; the device's own command cannot be taken back anyway.
    const std::optional<QJsonObject> r = ask(
        o,
        [&](const QJsonObject &p) {
            if (progress)
                progress(PurgeProgress::fromJson(p));
        },
        "result");
    if (!r) {
        // A helper that went away after taking the request may have left the
        // device in the middle of its command: the device info says so.
        PurgeResult failed;
        failed.outcome = m_sent ? PurgeOutcome::DeviceFailed : PurgeOutcome::Refused;
        failed.reason =
            m_sent ? QStringLiteral("%1设备可能仍在清除中：请查看设备信息，必要时继续上次的清除。").arg(m_refusal)
                   : m_refusal;
        return failed;
    }
    return PurgeResult::fromJson(*r);
}

// Every path emits exactly one closing line, "facts", "result" or "bad", because ask() goes on
// reading until it sees one. Only a purge puts progress lines before it.
void answerHelperRequest(const QByteArray &request, const QString &home, const PurgeEnvironment &env,
                         const std::function<void(const QByteArray &)> &emit)
{
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(request, &error).object();
    const QString op = o.value(QLatin1String("op")).toString();
    if (error.error != QJsonParseError::NoError) {
        emit(QByteArrayLiteral("{\"bad\":1}"));
        return;
    }
    if (op == QLatin1String("facts")) {
        const QString node = o.value(QLatin1String("node")).toString();
        // Only absolute paths are taken, so the helper's working directory has no say in which
        // node is meant.
        if (!node.startsWith(QLatin1Char('/'))) {
            emit(QByteArrayLiteral("{\"bad\":1}"));
            return;
        }
        emit(line({{QStringLiteral("facts"), factsToJson(readFacts(node, env))}}));
        return;
    }
    if (op == QLatin1String("purge")) {
        std::optional<PurgeRequest> r = PurgeRequest::fromJson(o);
        if (!r) {
            emit(QByteArrayLiteral("{\"bad\":1}"));
            return;
        }
        r->home = home; // never the caller's word for it
        Log::write(QStringLiteral("Purge of %1 with %2 asked").arg(r->node, methodKey(r->method)));
        // The token is a fresh one that nobody else holds, so a run in the helper is not cancelled
        // from outside.
        const PurgeResult result = runPurge(*r, env, {}, [&](const PurgeProgress &p) {
            emit(line({{QStringLiteral("progress"), p.toJson()}}));
        });
        Log::write(QStringLiteral("Purge of %1 ended: %2")
                       .arg(r->node, result.toJson().value(QLatin1String("outcome")).toString()));
        emit(line({{QStringLiteral("result"), result.toJson()}}));
        return;
    }
    // An unknown "op" ends here, as does valid JSON that is not an object, since its "op" reads as
    // empty.
    emit(QByteArrayLiteral("{\"bad\":1}"));
}

} // namespace purge
