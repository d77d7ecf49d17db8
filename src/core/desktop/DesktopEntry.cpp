/*
 * Turns a desktop entry file into a table of keys and values and answers questions from it. read
 * fetches the bytes through SmallFile and hands them to parse, which keeps only what stands under
 * [Desktop Entry]. String escapes are undone once, while parsing; execArguments then takes off the
 * second layer, the quoting of Exec, and after that the field codes. A file with the group but no
 * keys gives an empty entry, not a failure.
 */
#include "core/desktop/DesktopEntry.h"

#include "core/desktop/SmallFile.h"

#include <sys/stat.h>

namespace {

constexpr qint64 kMaxEntryBytes = 1024 * 1024;

// Takes a backslash and the character after it as one pair, so two backslashes followed by "n"
// give a backslash and an "n", not a line break. An unknown pair loses its backslash, and a single
// one at the very end stays.
QString unescape(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            const QChar n = raw[++i];
            switch (n.unicode()) {
            case 's': out += QLatin1Char(' '); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            default: out += n; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QByteArray &path, QString *why)
{
    const std::optional<QByteArray> bytes = SmallFile::read(path, kMaxEntryBytes);
    if (!bytes) {
        if (why) {
            struct stat st;
            // SmallFile gives no reason, so the path is looked at again, only to choose the
            // message.
            const bool exists = ::stat(path.constData(), &st) == 0;
            if (exists && !S_ISREG(st.st_mode))
                *why = QStringLiteral("not a regular file");
            else if (exists && st.st_size > kMaxEntryBytes)
                *why = QStringLiteral("larger than %1 bytes").arg(kMaxEntryBytes);
            else
                *why = QStringLiteral("cannot be read");
        }
        return std::nullopt;
    }
    std::optional<DesktopEntry> e = parse(*bytes);
    if (!e && why)
        *why = QStringLiteral("no [Desktop Entry] group");
    return e;
}

QStringList DesktopEntry::allValues(const QString &key) const
{
    QStringList out;
    // The bracket keeps the match to translations: for "Name", "Name[de]" fits and "NameExtra"
    // does not. The hash has no fixed order, so neither has the result.
    const QString prefix = key + QLatin1Char('[');
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if ((it.key() == key || it.key().startsWith(prefix)) && !it.value().isEmpty())
            out << it.value();
    return out;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &bytes)
{
    DesktopEntry e;
    bool inGroup = false;
    bool seenGroup = false;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header, such as "[Desktop Action new]", switches collecting off until the
            // group appears again.
            inGroup = line == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Covers a line without "=" (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first occurrence wins, as the format asks.
        if (!e.m_values.contains(key))
            e.m_values.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    if (!seenGroup)
        return std::nullopt;
    return e;
}

QString DesktopEntry::chineseValue(const QString &key) const
{
    // An empty translation counts as absent, and the plain key is the last resort.
    for (const char *locale : {"[zh_CN]", "[zh_CN.UTF-8]", "[zh_Hans]", "[zh]"}) {
        const QString v = m_values.value(key + QLatin1String(locale));
        if (!v.isEmpty())
            return v;
    }
    return m_values.value(key);
}

QStringList DesktopEntry::execArguments() const
{
    // The string escapes of the value are undone already; Exec adds its own
    // quoting on top: inside double quotes a backslash keeps the next '"',
    // '`', '$' or '\' literal.
    const QString exec = m_values.value(QStringLiteral("Exec"));
    QStringList args;
    QString cur;
    // any records that a quote was opened, so that "" still yields an empty argument, while a run
    // of blanks yields none.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                cur += exec[++i];
            } else if (c == QLatin1Char('"')) {
                // Closing a quote does not end the argument: a"b c"d becomes the single argument
                // ab cd.
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (any || !cur.isEmpty())
                args << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last argument has no blank after it, and text after an unclosed quote is kept here too.
    if (any || !cur.isEmpty())
        args << cur;

    // Field codes: "%%" is a percent sign; the others stand for what the
    // launcher fills in (files, addresses, the icon, the name, the entry's
    // own path) and say nothing of what the entry starts. An argument that
    // is only a field code stands for zero or more arguments and goes.
    static const QString kFieldCodes = QStringLiteral("fFuUdDnNickvm");
    QStringList out;
    for (const QString &a : std::as_const(args)) {
        QString expanded;
        // Set only when the code is the whole argument: "%f" disappears, while "--file=%f" becomes
        // "--file=" and stays.
        bool onlyCode = false;
        for (qsizetype j = 0; j < a.size(); ++j) {
            // A percent sign at the very end has no code after it and is kept.
            if (a[j] != QLatin1Char('%') || j + 1 >= a.size()) {
                expanded += a[j];
                continue;
            }
            const QChar code = a[++j];
            if (code == QLatin1Char('%'))
                expanded += QLatin1Char('%');
            else if (kFieldCodes.contains(code))
                onlyCode = a.size() == 2;
            else
                expanded += QLatin1Char('%') + QString(code); // not a field code: kept as written
        }
        if (!onlyCode)
            out << expanded;
    }
    return out;
}
