/*
 * Turns a recorded run into a signed certificate file, and checks such a file again. Exporting
 * goes from the history database through Certificate::content and Certificate::sign to one signed
 * JSON document, which is then rendered as JSON, HTML or PDF and saved. Checking runs the other
 * way: the bytes are read, their format is told from the contents, the document is taken out and
 * its signature checked, and a page or PDF is also compared with what was signed. Both entry
 * points report failure through the returned struct, and the code here keeps no state between
 * calls.
 */
#include "core/certificate/CertificateFiles.h"

#include "core/certificate/HistoryHtml.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryRunSummary.h"

#include <QJsonDocument>

namespace CertificateFiles {

namespace {

// No run's certificate comes near this; a larger file is not one.
constexpr qint64 kMaxCertificateFile = 256LL * 1024 * 1024;

} // namespace

QByteArray jsonBytes(const QJsonObject &document)
{
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Each step that fails returns early with error set and written still false, so nothing is saved
// unless the run was found, a key was loaded and the rendering gave bytes. An unreadable report is
// the exception: it only sets reportNote.
ExportResult exportRun(const ExportRequest &request)
{
    ExportResult result;
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        result.error = DoDataBase::statusText(read.result.status);
        return result;
    }
    if (!read.runs.contains(request.timeKey)) {
        result.noSuchRun = true;
        result.error = QStringLiteral("擦除历史中没有 %1 的记录").arg(displayTimeKey(request.timeKey));
        return result;
    }
    // The result is passed separately because an empty optional alone does not tell a run that has
    // no report from a report that could not be read; only the latter gets a note.
    HistoryResult reportRead;
    const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(request.timeKey, &reportRead);
    if (!reportRead.ok())
        result.reportNote =
            QStringLiteral("这次擦除的报告无法读取（%1），证书只含擦除历史中的记录").arg(reportRead.reason);

    SigningKey::Failure failure;
    const std::optional<SigningKey> key = SigningKey::forSigning(request.keyFile, &failure);
    if (!key) {
        result.error = failure.text;
        return result;
    }
    result.fingerprint = key->fingerprint();
    // All three formats start from this one signed document. The PDF takes the key as well, since
    // its finished bytes get a second signature of their own.
    const QJsonObject document = Certificate::sign(
        Certificate::content(request.timeKey, read.runs.value(request.timeKey), report, request.options), *key);
    QByteArray bytes;
    switch (request.format) {
    case ReportFile::Format::Json: bytes = jsonBytes(document); break;
    case ReportFile::Format::Html: bytes = HistoryHtml::page(document); break;
    case ReportFile::Format::Pdf: bytes = CertificatePdf::render(document, *key, request.paper); break;
    }
    // CertificatePdf::render returns empty bytes when the key cannot sign or the signature
    // placeholder is not found in the finished PDF; stopping here keeps an empty file from being
    // written.
    if (bytes.isEmpty()) {
        result.error = QStringLiteral("无法生成证书");
        return result;
    }
    QString why;
    result.written = ReportFile::save(request.path, bytes, &why);
    if (!result.written)
        result.error = QStringLiteral("无法写入 %1：%2").arg(request.path, why);
    return result;
}

Verdict verify(const QString &path, const std::optional<SigningKey> &trusted)
{
    Verdict v;
    QString why;
    const std::optional<QByteArray> bytes = ReportFile::read(path, kMaxCertificateFile, &why);
    if (!bytes) {
        v.problems << QStringLiteral("cannot read the file: %1").arg(why);
        return v;
    }
    const ReportFile::Format format = ReportFile::formatOfContents(*bytes);
    std::optional<QJsonObject> document;
    switch (format) {
    case ReportFile::Format::Json: {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            document = doc.object();
        break;
    }
    case ReportFile::Format::Html: document = HistoryHtml::documentOf(*bytes); break;
    case ReportFile::Format::Pdf: document = CertificatePdf::documentOf(*bytes); break;
    }
    if (!document) {
        v.problems << QStringLiteral("the file holds no erasure certificate");
        return v;
    }
    // Set only once a document has been found, so a file without one leaves format empty.
    v.format = format;
    const Certificate::Check check = Certificate::verify(*document, trusted);
    v.fingerprint = check.fingerprint;
    v.trustedKey = check.trustedKey;
    v.problems = check.problems;
    v.changed = check.changed;
    // What the reader sees must be what was signed.
    if (format == ReportFile::Format::Html) {
        const QString difference = HistoryHtml::difference(*bytes, *document);
        if (!difference.isEmpty())
            v.problems << QStringLiteral("the page was changed after signing: %1").arg(difference);
    } else if (format == ReportFile::Format::Pdf) {
        const std::optional<SigningKey> carried = SigningKey::fromPem(document->value(QStringLiteral("signature"))
                                                                          .toObject()
                                                                          .value(QStringLiteral("publicKey"))
                                                                          .toString()
                                                                          .toLatin1());
        // The caller's key takes precedence over the one carried in the document, so the PDF's own
        // bytes are not checked against a key the file supplies when a trusted one was given.
        const std::optional<SigningKey> &key = trusted ? trusted : carried;
        // With neither key usable there is nothing to check the pages against, and the PDF counts
        // as unsigned.
        const CertificatePdf::FileCheck file = key ? CertificatePdf::checkFile(*bytes, *key)
                                                   : CertificatePdf::FileCheck::Unsigned;
        if (file == CertificatePdf::FileCheck::Unsigned)
            v.problems << QStringLiteral("the PDF carries no signature of its own pages");
        else if (file == CertificatePdf::FileCheck::Altered)
            v.problems << QStringLiteral("the PDF was changed after signing (its pages or its metadata)");
    }
    // Validity follows from problems alone, so every new check must add a sentence there to make
    // the verdict fail; the early returns above rely on valid starting out false.
    v.valid = v.problems.isEmpty();
    return v;
}

} // namespace CertificateFiles
