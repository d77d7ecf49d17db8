#include "core/traces/ChosenPaths.h"

namespace traces {

QByteArray ChosenPaths::cleaned(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return {};
    QByteArray out;
    out.reserve(path.size());
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return {};
        out.append('/');
        out.append(part);
    }
    return out.isEmpty() ? QByteArray("/") : out;
}

void ChosenPaths::add(int entry, const QByteArray &path, bool folder)
{
    const QByteArray clean = cleaned(path);
    if (clean.isEmpty() || clean == "/")
        return;
    (folder ? m_folders : m_files).insert(clean, entry);
}

void ChosenPaths::exclude(const QByteArray &path)
{
    const QByteArray clean = cleaned(path);
    if (!clean.isEmpty())
        m_excluded.append(clean);
}

int ChosenPaths::entryOf(const QByteArray &path) const
{
    const QByteArray clean = cleaned(path);
    if (clean.isEmpty() || clean == "/")
        return -1;
    for (const QByteArray &left : m_excluded) {
        if (clean == left || (clean.startsWith(left) && clean.at(left.size()) == '/'))
            return -1;
    }
    if (const auto f = m_files.constFind(clean); f != m_files.cend())
        return f.value();
    // The folder itself, then each folder above it.
    for (qsizetype end = clean.size(); end > 0; end = clean.lastIndexOf('/', end - 1)) {
        if (const auto d = m_folders.constFind(clean.left(end)); d != m_folders.cend())
            return d.value();
    }
    return -1;
}

} // namespace traces
