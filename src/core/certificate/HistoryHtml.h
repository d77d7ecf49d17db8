#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The HTML page of one recorded run, as the history view and the command line
// export it: the run's rows as the history has always written them, then its
// signed certificate in words, and the signed document itself in a script
// element. The page is drawn from the document alone, so a check draws it
// again and finds any word changed on the page.
namespace HistoryHtml {

// &, <, >, and " written as character entities.
QString escape(const QString &text);
// The whole page of a signed document (Certificate::sign).
QByteArray page(const QJsonObject &document);
// The signed document a page carries; nothing when it carries none.
std::optional<QJsonObject> documentOf(const QByteArray &html);
// Where a page differs from the page its own document draws: the first
// line that differs, as text ("the page says … where the signed content
// says …"). Empty when the page is exactly as drawn.
QString difference(const QByteArray &html, const QJsonObject &document);

} // namespace HistoryHtml
