#pragma once

// A tmpfs of a given size mounted on a folder of its own for the length of a
// test: a real mount root with a real free size, cheap enough for unit tests.
// Needs the superuser; tests skip without it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TmpfsMount
{
public:
    explicit TmpfsMount(qint64 bytes, const QString &name = QStringLiteral("vol"))
    {
        m_path = m_dir.filePath(name);
        QDir().mkpath(m_path);
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), m_path})
                    == 0;
    }
    ~TmpfsMount()
    {
        for (const QString &inner : std::as_const(m_inner))
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), inner});
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    bool ok() const { return m_mounted; }
    QString path() const { return m_path; }
    QByteArray bytes() const { return QFile::encodeName(m_path); }
    QString parent() const { return m_dir.path(); }
    // Mounts another small tmpfs on a folder inside this one.
    bool mountInside(const QString &folder)
    {
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder})
            != 0)
            return false;
        m_inner.prepend(folder);
        return true;
    }
    bool remountReadOnly()
    {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_path})
               == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QStringList m_inner;
    bool m_mounted = false;
};
