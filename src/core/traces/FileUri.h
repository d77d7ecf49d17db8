#pragma once

#include <QByteArray>

#include <optional>

// File URIs as the desktop spells them. Thumbnails are named after the MD5 of
// a file's URI and recent lists store the URI, so the exact bytes matter: a
// path has one spelling here, the one GLib's g_filename_to_uri makes (which
// GTK, GNOME's thumbnailers and the file managers use). Other programs escape
// more or less; those spellings are found through what they wrote beside the
// URI (a thumbnail's Thumb::URI), decoded with pathFromFileUri.
namespace traces {

// "file://" and the absolute path with every byte escaped as "%XX" (upper-case
// hex) except the ASCII letters and digits and "/!$&'()*+,-.:=@_~".
QByteArray fileUri(const QByteArray &absolutePath);
// The same escaping without the scheme: the URI of a file in a folder is the
// folder's URI, "/" and its escaped name.
QByteArray uriEscaped(const QByteArray &bytes);

// The path a "file:" URI names ("file:///p", "file://localhost/p"), decoded
// byte for byte. Nothing for another scheme or host, a relative or malformed
// URI, a "%" not followed by two hex digits, and an escaped "/" or NUL (which
// would make one name of two, or end it early): such a URI names no path.
std::optional<QByteArray> pathFromFileUri(const QByteArray &uri);

// Decodes every "%XX" of text to its byte; nothing when a "%" is not followed
// by two hex digits or the result would hold a NUL.
std::optional<QByteArray> percentDecoded(const QByteArray &text);

// The MD5 of the URI in lower-case hex with ".png": a thumbnail's file name.
QByteArray thumbnailName(const QByteArray &uri);

} // namespace traces
