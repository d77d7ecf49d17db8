#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Keeps the program to one running instance per user. The first instance
// listens on a local socket named after the bundle identifier in the user's
// private folder (no other user can take the name first); a later start finds
// it there, asks it to come forward and ends.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    explicit InstanceGuard(QObject *parent = nullptr);
    ~InstanceGuard() override;

    // The socket's path: "com.pelnor.dravoni" and the login name in the
    // private folder; empty when the user has no private folder.
    static QString serverName();
    // Where that socket lives: in $XDG_RUNTIME_DIR, else the temporary folder.
    static QString socketPath();
    // True when a running instance answered and was asked to come forward.
    static bool askRunningInstanceToComeForward();

    // Becomes the instance that later starts find. False when another one
    // took the name first (this process is then the second instance).
    bool listen();

Q_SIGNALS:
    // A later start asked this instance to bring its window forward.
    void reopenRequested();

private:
    QLocalServer *m_server;
};
