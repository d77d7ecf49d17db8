#include "core/history/HistoryHtml.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryHtml {
namespace {

const char kPrologue[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<meta name=\"viewport\" content=\"initial-scale=1.0,user-scalable=no,maximum-scale=1,width=device-width\" />\n"
    "<meta name=\"format-detection\" content=\"telephone=no\" />\n"
    "<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black\" />\n"
    "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
    "<title>擦除历史</title>\n"
    "<style type=\"text/css\">\n"
    "table, table tr th, table tr td { border: 1px solid #2A304E; font-family: Segoe, \"Segoe UI \", \"DejaVu Sans \", \"Trebuchet MS \", Verdana, sans-serif; }\n"
    "table { width: 800px; min-height: 25px; line-height: 25px; border-collapse: collapse; margin: 0 auto; font-size: 12px; color: #2A304E; }\n"
    "table tr td { padding: 4px 12px; }\n"
    "table tr th { padding: 4px 12px; background: #767C9A; color: #fff; }\n"
    ".title { background: #7FCFDC; text-align: center; color: #fff; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<!--toplink-->\n"
    "<table width=\"200\" border=\"1\">\n";

// The row templates keep their runs of blanks; pages exported earlier look
// the same, and tools that compare them need not normalise whitespace.
const char kHeading[] = "<tr>                        <th colspan=\"3\">%1</th>                         </tr>";
const char kTitleRow[] = "<tr class=\"title\">                      <td>%1</td>                       <td>%2</td>                       <td>%3</td>                       </tr>";
const char kRow[] = "<tr>                      <td>%1</td>                       <td>%2</td>                       <td>%3</td>                       </tr>";
const char kEpilogue[] = "</table>     </body>      </html>";

} // namespace

QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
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

QString page(const QString &timeKey, const HistoryRun &rows)
{
    // The several-argument arg() fills every slot in one pass, so a "%1"
    // inside a path stays literal text.
    QString body = QString::fromUtf8(kHeading).arg(escape(timeKey));
    for (const HistoryRow &r : rows) {
        if (r.isTitle())
            body += QString::fromUtf8(kTitleRow).arg(QStringLiteral("项目"), QStringLiteral("擦除标准"), QStringLiteral("结果"));
        else
            body += QString::fromUtf8(kRow).arg(escape(r.item), escape(r.standard), escape(r.result));
    }
    return QString::fromUtf8(kPrologue) + body + QString::fromUtf8(kEpilogue);
}

bool writeHTML(const QString &path, const QString &timeKey, const HistoryRun &rows, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto failedErrno = [&failed](int err) { return failed(QString::fromLocal8Bit(std::strerror(err))); };
    const QByteArray full = QFile::encodeName(path);
    const qsizetype slash = full.lastIndexOf('/');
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
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failedErrno(errno);
    }

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return failedErrno(errno);
    }
    if (fd < 0)
        return failedErrno(EEXIST);
    const QByteArray utf8 = page(timeKey, rows).toUtf8();
    int err = 0;
    for (qsizetype done = 0; done < utf8.size() && err == 0;) {
        const ssize_t w = ::write(fd, utf8.constData() + done, size_t(utf8.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            err = w < 0 ? errno : EIO;
        else
            done += w;
    }
    if (err == 0 && ::fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return failedErrno(err);
    }
    return true;
}

} // namespace HistoryHtml
