#pragma once

#include "core/certificate/Certificate.h"
#include "core/certificate/CertificatePdf.h"
#include "core/certificate/ReportFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// Exporting a recorded run as a signed certificate file, and checking one:
// what the history view and dravoni-cli share.
namespace CertificateFiles {

struct ExportRequest {
    QString timeKey;
    QString path;
    ReportFile::Format format = ReportFile::Format::Html;
    CertificatePdf::Paper paper = CertificatePdf::Paper::A4;
    Certificate::ExportOptions options;
    QString keyFile; // an organisation's key for this export; empty: the setting, else the installation's key
};

struct ExportResult {
    bool written = false;
    bool noSuchRun = false; // no run is recorded under the key
    QString error;          // why not, in Chinese
    QString reportNote;     // the run's report could not be read: the certificate holds its rows only
    QString fingerprint;    // of the key that signed it
};

// Reads the run, signs its certificate and writes it in the asked format.
// A PDF needs a QGuiApplication.
ExportResult exportRun(const ExportRequest &request);

// The JSON export of a signed document, as written to a .json file.
QByteArray jsonBytes(const QJsonObject &document);

struct Verdict {
    bool valid = false;
    std::optional<ReportFile::Format> format; // nothing when the file holds no certificate
    QString fingerprint;                      // of the key it was checked with
    bool trustedKey = false;                  // that key was given, not taken from the file
    QStringList problems;                     // why not valid (English)
    QStringList changed;                      // the fields found altered
};

// Checks a certificate file (JSON, HTML or PDF, told by its contents): its
// document's signature, and for a page or a PDF that the file shows what
// was signed.
Verdict verify(const QString &path, const std::optional<SigningKey> &trusted);

} // namespace CertificateFiles
