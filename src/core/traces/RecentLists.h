#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The recent lists a desktop keeps: GTK's recently-used.xbel (one <bookmark>
// per file, its href the file's URI) and KDE's RecentDocuments folder (one
// .desktop file per document, its URL the document).
namespace traces {

struct XbelBookmark {
    qsizetype start = 0; // the first byte to take out: the blanks before the element
    qsizetype end = 0;   // one past the element's end tag
    QByteArray href;     // the attribute's value, its character references resolved
};

// The bookmarks directly inside the document's <xbel> element, with the
// byte span each takes. Nothing when the document is not well-formed XML or
// its root is not <xbel>: such a file is not edited.
std::optional<QList<XbelBookmark>> xbelBookmarks(const QByteArray &document);

// The document without the spans of the bookmarks given (from xbelBookmarks).
QByteArray withoutBookmarks(const QByteArray &document, const QList<XbelBookmark> &remove);

// The path a KDE RecentDocuments entry names in its [Desktop Entry] URL key
// (a path or a file: URI; "$HOME" expanded where the key is marked [$e]).
// Nothing when it names no local path.
std::optional<QByteArray> kdeRecentDocumentPath(const QByteArray &desktopEntry, const QByteArray &home);

} // namespace traces
