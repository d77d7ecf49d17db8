#pragma once

// The administrator's side of a removal: pkexec starts it as root for the
// user in PKEXEC_UID, once per run, and it acts only on the one plan that
// run sends first, the paths and packages its confirmation listed. Each is
// looked at when the plan comes (where it is, what it is, who owns it) and
// again when its turn comes; anything the plan did not name, or named and
// that is no longer what it was, is refused.
//
// Where it may remove (HelperReach): inside the user's home and on the
// home's own file system only; a desktop entry of the system's application
// folders; a program folder of /opt; a link of /usr/local/bin into such a
// folder of the plan. Nothing a package owns is removed as a file: a
// package goes through dpkg, and only a package that installs an
// application entry, that nothing installed depends on and that is neither
// essential nor protected.
//
// The conversation, one line each way: the helper says "ready"; the run
// sends "plan", its requests one a line, and "end", and the helper answers
// "planned"; then the run sends each request again when its turn comes and
// gets one answer line. Requests: "package NAME PURGE", "flatpak ID",
// "path HEX DEVICE INODE BIRTH GENERATION".

#include "core/uninstall/AMAppItem.h"
#include "core/uninstall/TreeRemover.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

// Where the administrator's helper may remove for a user.
struct HelperReach {
    QByteArray home;
    QList<QByteArray> entryFolders;
    QList<QByteArray> programFolderRoots; // each of their subfolders is one program installed by hand
    QList<QByteArray> programLinkFolders; // links into such a program folder
    // The home from the password database (never the environment) and the
    // system's own folders; an empty home when the user has none of their
    // own ("/" or another's folder).
    static HelperReach ofUser(uid_t uid);
};

class PrivilegedHelper
{
public:
    explicit PrivilegedHelper(HelperReach reach);

    static QByteArray readyLine() { return QByteArrayLiteral("ready"); }
    // The answer to one line, or nothing while a plan is being read.
    std::optional<QByteArray> answer(const QByteArray &line);

    // The lines of a request, as the run sends them.
    static QByteArray pathRequest(const RemovablePath &p);
    static QByteArray packageRequest(const QString &name, bool purge);
    static QByteArray flatpakRequest(const QString &id);
    // A path's answer: "done OUTCOME ERRNO FREED REMOVED STAYEDCOUNT
    // HEX-STAYED" (the stayed paths joined by NUL), or "outside".
    static QByteArray treeAnswer(const TreeRemover::Result &t);
    static std::optional<TreeRemover::Result> parseTreeAnswer(const QByteArray &line);
    static QByteArray outsideAnswer() { return QByteArrayLiteral("outside"); }

private:
    enum class State { AwaitingPlan, ReadingPlan, Running, Finished };
    QByteArray act(const QByteArray &line);
    // Why the request may not be done now; empty when it may.
    QByteArray refusal(const QByteArray &line) const;

    HelperReach m_reach;
    State m_state = State::AwaitingPlan;
    QList<QByteArray> m_plan;
    QList<QByteArray> m_plannedFolders;      // the real paths of the plan's paths, as they were then
    QHash<QByteArray, QByteArray> m_refused; // refused when the plan came, and why: stays refused
    QSet<QByteArray> m_done;
};
