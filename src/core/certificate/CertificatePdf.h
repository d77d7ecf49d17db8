#pragma once

#include "core/certificate/SigningKey.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// The PDF of a signed certificate, made with Qt's own PDF writer (QPdfWriter
// and QTextDocument; making one needs a QGuiApplication, offscreen will do).
//
// The pages show what the HTML page shows. The signed document goes into the
// file twice: as an attachment (dravoni-certificate.json, the same file as
// the JSON export, which any PDF reader or `pdfdetach` takes out) and in the
// file's XMP metadata, where a check reads it. The file as a whole is signed
// too: the XMP holds, beside the document, an Ed25519 signature of every byte
// of the file with that signature's own 128 hex digits written as zeros, so a
// word changed on a page or anything appended to the file fails the check.
namespace CertificatePdf {

enum class Paper { A4, Letter };

// The PDF of document (Certificate::sign), the whole file signed with key.
// Empty when it cannot be made.
QByteArray render(const QJsonObject &document, const SigningKey &key, Paper paper);

// The signed document a PDF carries; nothing when it carries none.
std::optional<QJsonObject> documentOf(const QByteArray &pdf);

enum class FileCheck {
    Whole,    // every byte is as signed by the key
    Altered,  // the file signature does not match: something in the file changed after signing
    Unsigned, // the file carries no file signature
};
FileCheck checkFile(const QByteArray &pdf, const SigningKey &key);

} // namespace CertificatePdf
