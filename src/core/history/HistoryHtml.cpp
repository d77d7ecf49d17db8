#include "core/history/HistoryHtml.h"

#include <QSaveFile>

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

bool writeHTML(const QString &path, const QString &timeKey, const HistoryRun &rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray utf8 = page(timeKey, rows).toUtf8();
    if (file.write(utf8) != utf8.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace HistoryHtml
