/*
 * Turns one recorded run into an HTML page or a JSON document and writes either to disk. Both
 * forms are built whole in memory from the time key, the rows and an optional report, then encoded
 * as UTF-8 and handed to one shared save step. A digest goes in last, since it covers what was
 * built before it: the HTML page has one when there is a report, the JSON always. The functions
 * share no mutable state, and building does no file work, so I/O errors can come from the save
 * step alone.
 */
#include "core/history/HistoryHtml.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryHtml {
namespace {

// Added to the page as it stands, never through arg(). It ends with an open table, which each
// ending of page() has to close.
const char kPrologue[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<meta name=\"viewport\" content=\"initial-scale=1.0,user-scalable=no,maximum-scale=1,width=device-width\" />\n"
    "<meta name=\"format-detection\" content=\"telephone=no\" />\n"
    "<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black\" />\n"
    "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
    "<title>擦除历史</title>\n"
    "<style type=\"text/css\">\n"
    "table, table tr th, table tr td { border: 1px solid #2A304E; font-family: Segoe, \"Segoe UI \", \"DejaVu Sans \", "
    "\"Trebuchet MS \", Verdana, sans-serif; }\n"
    "table { width: 800px; min-height: 25px; line-height: 25px; border-collapse: collapse; margin: 0 auto; font-size: "
    "12px; color: #2A304E; }\n"
    "table tr td { padding: 4px 12px; }\n"
    "table tr th { padding: 4px 12px; background: #767C9A; color: #fff; }\n"
    ".title { background: #7FCFDC; text-align: center; color: #fff; }\n"
    // A path is one long word: it breaks anywhere rather than squeezing the
    // result (and the report's size) onto two lines.
    "table tr td:first-child { word-break: break-all; }\n"
    "table tr td:nth-child(3), table:not(.report) tr td:nth-child(2),\n"
    "table.report tr td:nth-child(2):not([colspan]) { white-space: nowrap; }\n"
    "h1 { width: 800px; margin: 24px auto 12px; font-size: 20px; color: #2A304E; font-family: sans-serif; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>擦除历史</h1>\n"
    "<!--toplink-->\n"
    "<table width=\"200\" border=\"1\">\n";

// The row templates keep their runs of blanks; pages exported earlier look
// the same, and tools that compare them need not normalise whitespace.
const char kHeading[] = "<tr>                        <th colspan=\"3\">%1</th>                         </tr>";
const char kTitleRow[] = "<tr class=\"title\">                      <td>%1</td>                       <td>%2</td>      "
                         "                 <td>%3</td>                       </tr>";
const char kRow[] = "<tr>                      <td>%1</td>                       <td>%2</td>                       "
                    "<td>%3</td>                       </tr>";
// Closes the table opened by the prologue, for a page without a report; with one, page() writes
// its own ending.
const char kEpilogue[] = "</table>     </body>      </html>";
// One heading cell plus a cell spanning three makes the four columns of kReportItem, so both kinds
// of row fit one table. The colspan also exempts the value from the stylesheet's nowrap rule.
const char kReportField[] = "<tr>                      <th>%1</th>                       <td colspan=\"3\">%2</td>     "
                            "                  </tr>\n";
const char kReportItem[] = "<tr>                      <td>%1</td>                       <td>%2</td>                    "
                           "   <td>%3</td>                       <td>%4</td>                       </tr>\n";

QString stamp(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")) : QStringLiteral("-");
}

// A negative size means unknown and shows as "-"; 0 is a real size and shows as "0 字节".
QString sizeText(qint64 bytes)
{
    return bytes < 0 ? QStringLiteral("-") : QStringLiteral("%1 字节").arg(bytes);
}

QString verificationText(const RunReport &r)
{
    // The case with a method has to come first, because the plain "passed" test below would match
    // it too and describe the wrong kind of check.
    if (r.verification == QLatin1String("passed") && !r.method.isEmpty())
        return QStringLiteral("通过（清除后绕过缓存读回整个设备上的样本，均符合该方法的结果）");
    if (r.verification == QLatin1String("passed"))
        return QStringLiteral("通过（最后一遍绕过缓存读回，与写入的一致）");
    if (r.verification == QLatin1String("failed"))
        return QStringLiteral("校验失败");
    // Neither passed nor failed: the text then depends on whether a check was asked for at all.
    return r.verifyRequested ? QStringLiteral("未完成") : QStringLiteral("未进行（已关闭擦除后校验）");
}

// The level NIST SP 800-88 gives what the run did.
QString sanitizationText(const RunReport &r)
{
    if (r.sanitization == QLatin1String("Purge"))
        return QStringLiteral("Purge（设备自带的清除，读回校验通过）");
    if (r.sanitization == QLatin1String("Clear"))
        return QStringLiteral("Clear（覆盖写入）");
    // Every other value lands here, an empty one included, so an unknown level is never shown as
    // an achieved one.
    return QStringLiteral("未达到 Purge（清除未完成或未通过校验）");
}

} // namespace

QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c". Single quotes stay as they are, so the result suits element text and
    // double-quoted attributes, not single-quoted ones.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

QString reportTable(const RunReport &r)
{
    // Escapes both name and value, so the calls below pass raw text; escaping there as well would
    // show entities to the reader.
    auto field = [](const QString &name, const QString &value) {
        return QString::fromUtf8(kReportField).arg(escape(name), escape(value));
    };
    QString t = QStringLiteral("<table width=\"200\" border=\"1\" class=\"report\">\n");
    t += QStringLiteral("<tr>                        <th colspan=\"4\">擦除报告</th>                         </tr>\n");
    t += field(QStringLiteral("擦除标准"), r.standardName);
    t += field(QStringLiteral("清除级别"), sanitizationText(r));
    // The chained arg() calls are harmless here because both values are numbers: 2 and 3 give "2 /
    // %2", then "2 / 3".
    t += field(QStringLiteral("写入遍数"), QStringLiteral("%1 / %2").arg(r.passesWritten).arg(r.passes.size()));
    t += field(QStringLiteral("每遍内容"), r.passes.join(QStringLiteral(", ")));
    t += field(QStringLiteral("校验"), verificationText(r));
    t += field(QStringLiteral("开始时间"), stamp(r.started));
    t += field(QStringLiteral("结束时间"), stamp(r.ended));
    t += field(QStringLiteral("用时"),
               r.durationSeconds() < 0 ? QStringLiteral("-") : QStringLiteral("%1 秒").arg(r.durationSeconds()));
    t += field(QStringLiteral("主机"), r.host);
    t += field(QStringLiteral("用户"), r.user);
    if (r.hasDevice) {
        t += field(QStringLiteral("设备"), r.device.node);
        t += field(QStringLiteral("型号"), r.device.model.isEmpty() ? QStringLiteral("-") : r.device.model);
        t += field(QStringLiteral("序列号"), r.device.serial.isEmpty() ? QStringLiteral("-") : r.device.serial);
        t += field(QStringLiteral("容量"), sizeText(r.device.size));
    }
    // The column headings reuse the item template. Its one "<tr>" gets the title class after
    // filling, and the fixed heading words contain no such tag to be changed by mistake.
    t += QString::fromUtf8(kReportItem)
             .arg(QStringLiteral("项目"), QStringLiteral("大小"), QStringLiteral("结果"), QStringLiteral("原因"))
             .replace(QStringLiteral("<tr>"), QStringLiteral("<tr class=\"title\">"));
    for (const RunReport::Item &i : r.items)
        t += QString::fromUtf8(kReportItem)
                 .arg(escape(i.path), escape(sizeText(i.size)), escape(i.result), escape(i.reason));
    t += QStringLiteral("</table>\n");
    return t;
}

} // namespace

QString page(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report)
{
    // The several-argument arg() fills every slot in one pass, so a "%1"
    // inside a path stays literal text.
    QString body = QString::fromUtf8(kHeading).arg(escape(timeKey));
    for (const HistoryRow &r : rows) {
        // The title row shows fixed words, not its stored text.
        if (r.isTitle())
            body += QString::fromUtf8(kTitleRow).arg(QStringLiteral("项目"), QStringLiteral("擦除标准"),
                                                     QStringLiteral("结果"));
        else
            body += QString::fromUtf8(kRow).arg(escape(r.item), escape(r.standard), escape(r.result));
    }
    if (!report)
        return QString::fromUtf8(kPrologue) + body + QString::fromUtf8(kEpilogue);
    // Everything above the last line is what its digest covers.
    const QString content = QString::fromUtf8(kPrologue) + body + QStringLiteral("</table>\n") + reportTable(*report);
    // Hashes the UTF-8 bytes, the same encoding writeHTML saves, so a check can hash the file up
    // to and including the newline before the digest paragraph. Changing the content after this
    // point would make the digest wrong.
    const QByteArray digest = QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex();
    // arg() applies to the last literal alone, so a "%1" in the content is left as it is.
    return content
           + QStringLiteral("<p class=\"digest\">SHA-256: %1</p>     </body>      </html>")
                 .arg(QString::fromLatin1(digest));
}

namespace {

bool save(const QString &path, const QByteArray &utf8, QString *error)
{
    // Returns false so that a caller can report and leave in one statement; error may be null.
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto failedErrno = [&failed](int err) { return failed(QString::fromLocal8Bit(std::strerror(err))); };
    const QByteArray full = QFile::encodeName(path);
    const qsizetype slash = full.lastIndexOf('/');
    // "/tmp/a.html" gives folder "/tmp", "/a.html" gives "/", and a bare "a.html" gives ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : full.left(slash));
    const QByteArray name = full.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failed(QStringLiteral("names no file"));

    // The page is made beside its final name and renamed over it, all
    // relative to one descriptor of the folder: the rename replaces whatever
    // stands at the name itself, and a link planted there (in a shared /tmp,
    // by another user) never leads the write to the file it points at.
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return failedErrno(errno);
    // Declared after the check above, so it closes a valid descriptor on every return that
    // follows.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dirFd};
    struct stat st;
    mode_t mode = 0644;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return failed(QStringLiteral("is a symbolic link, which is not written through"));
        if (!S_ISREG(st.st_mode))
            return failed(QStringLiteral("is not a regular file"));
        // The new file takes over the permission bits of the one it replaces; a name not yet in
        // use keeps 0644.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failedErrno(errno);
    }

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // At most 200 bytes of the name, two dots and up to 13 base-36 digits make 215 bytes,
        // within the usual limit of 255 for a file name.
        temp = '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        // O_EXCL makes a name already taken fail with EEXIST, the one error that leads to another
        // try. Mode 0600 keeps other users out until the content is complete.
        fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return failedErrno(errno);
    }
    if (fd < 0)
        return failedErrno(EEXIST);
    // From here on a failure is kept in err instead of returned at once, so that the temporary
    // file is removed in one place. Each later step but the close is skipped once err is set.
    int err = 0;
    // write() may take less than it is given: if 4096 of 10000 bytes go out, the next turn offers
    // the remaining 5904. A return of 0 counts as EIO, as the loop would otherwise never end.
    for (qsizetype done = 0; done < utf8.size() && err == 0;) {
        const ssize_t w = ::write(fd, utf8.constData() + done, size_t(utf8.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            err = w < 0 ? errno : EIO;
        else
            done += w;
    }
    // fchmod ignores the umask, so the file gets exactly this mode.
    if (err == 0 && ::fchmod(fd, mode) != 0)
        err = errno;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // Closed even after an earlier failure, whose error is then kept. A failing close can itself
    // report a lost write, so it prevents the rename.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // Until this succeeds, an existing file at the name is untouched.
    if (err == 0 && ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return failedErrno(err);
    }
    return true;
}

} // namespace

// Here error comes before report; writeJSON takes them the other way round.
bool writeHTML(const QString &path, const QString &timeKey, const HistoryRun &rows, QString *error,
               const std::optional<RunReport> &report)
{
    return save(path, page(timeKey, rows, report).toUtf8(), error);
}

// Takes the object by value, so removing the member leaves the caller's copy alone. With no such
// member the removal does nothing, so the same function serves json() before the digest exists and
// a check of a document read back. Compact form makes the file's indentation irrelevant.
QString jsonDigest(QJsonObject document)
{
    document.remove(QStringLiteral("sha256"));
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(document).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

QByteArray json(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report)
{
    QJsonObject o;
    o.insert(QStringLiteral("timeKey"), timeKey);
    QJsonArray list;
    for (const HistoryRow &r : rows) {
        if (r.isTitle())
            continue;
        QJsonObject row;
        row.insert(QStringLiteral("item"), r.item);
        row.insert(QStringLiteral("standard"), r.standard);
        row.insert(QStringLiteral("result"), r.result);
        list.append(row);
    }
    o.insert(QStringLiteral("rows"), list);
    // Without a report the member is left out rather than written as null.
    if (report)
        o.insert(QStringLiteral("report"), report->toJson());
    // Has to be the last insert: a member added later would not be covered, and the check would
    // fail.
    o.insert(QStringLiteral("sha256"), jsonDigest(o));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool writeJSON(const QString &path, const QString &timeKey, const HistoryRun &rows,
               const std::optional<RunReport> &report, QString *error)
{
    return save(path, json(timeKey, rows, report), error);
}

} // namespace HistoryHtml
