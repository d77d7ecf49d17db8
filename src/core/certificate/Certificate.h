#pragma once

#include "core/certificate/SigningKey.h"
#include "core/history/HistoryRow.h"
#include "core/history/RunReport.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

// The erasure certificate of one recorded run: one signed document from
// which the JSON, HTML and PDF exports are all made.
//
// The document is a JSON object: "format", "timeKey", the run's history
// "rows", its "report" (RunReport) when it has one, its "state", when and by
// what it was "exported", and "signature". What is signed is the document
// without "signature", in canonical JSON (CanonicalJson): the Ed25519
// signature of those bytes, the public key (PEM) and its fingerprint. Beside
// it, "signature.fields" holds a short digest of each field, signed on its
// own, so that a check of an altered document can name what changed.
namespace Certificate {

inline constexpr char kFormat[] = "dravoni-erasure-certificate/1";

// How the run ended, as the certificate's reader sees it at once.
enum class State {
    Verified, // every item erased and read back as written, nothing warned of: "已擦除并校验"
    Warning,  // every item erased, but with caveats or without a read-back: "已擦除，有警告"
    Failed,   // something was not erased: red
    Cancelled // stopped by the user before the end: red
};

// What an export may add that the run did not know yet.
struct ExportOptions {
    QString validator;   // who checked the erasure; empty keeps the recorded one
    QString destination; // what became of the media; empty keeps the recorded one
};

// The unsigned document of a run.
QJsonObject content(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report,
                    const ExportOptions &options = {});
// The document signed with key: content with its "signature".
QJsonObject sign(const QJsonObject &content, const SigningKey &key);

State stateOf(const QJsonObject &document);
QString stateText(State state); // "已擦除并校验", "已擦除，有警告", "擦除失败", "已取消"
// The run's caveats and each item's ("<path>：<caveat>"), in order; a run
// that was not read back says so among them.
QStringList caveatsOf(const QJsonObject &document);

// The bytes the signature covers.
QByteArray signedBytes(const QJsonObject &document);

// What a check found.
struct Check {
    bool valid = false;
    QString fingerprint;     // of the key the document was checked with
    bool trustedKey = false; // that key was the one the caller named
    QStringList problems;    // why it is not valid, one sentence each (English)
    QStringList changed;     // the fields found altered ("report.items[0] (item 1: /a/b)")
};

// Checks a document: its signature with its own public key, or with
// trusted when given (a document carrying another key then fails).
Check verify(const QJsonObject &document, const std::optional<SigningKey> &trusted);
// A field path as its reader knows it: "report.media[0].serial (序列号)".
QString fieldLabel(const QString &path, const QJsonObject &document);

} // namespace Certificate
