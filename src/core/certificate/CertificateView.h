#pragma once

#include "core/certificate/Certificate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A signed certificate as its reader sees it, in Chinese: the state, the
// fields of NIST SP 800-88's sample certificate, the passes, the media, the
// items and the signature, each already in words. The HTML page and the PDF
// both draw this, so they say the same; it is made from the document alone,
// so a check can draw it again and compare.
struct CertificateView {
    struct Field {
        QString label;
        QString value;
    };

    Certificate::State state = Certificate::State::Failed;
    QString stateText;   // "已擦除并校验", "已擦除，有警告", "擦除失败：…", "已取消"
    QStringList caveats; // every warning of the run, each item's with its path
    QString timeText;    // the run's time as a reader writes it ("2027-01-04 19:54:13")
    QList<Field> fields;
    QStringList rowsHeader; // the history's own rows: 项目 / 擦除标准 / 结果
    QList<QStringList> rows;
    QStringList passesHeader;
    QList<QStringList> passes;
    QStringList mediaHeader;
    QList<QStringList> media;
    QStringList itemsHeader;
    QList<QStringList> items;
    QList<Field> signature; // algorithm, fingerprint, public key, value

    static CertificateView of(const QJsonObject &document);

    // The words for the stored codes, shared with anything else that shows a report.
    static QString kindText(const QString &kind);
    static QString passText(const QString &pass);       // "random" → "随机数据"
    static QString mediumTypeText(const QString &type); // "USB flash" → "U 盘（USB 闪存）"
    static QString verificationText(const QString &result);
    static QString momentText(const QDateTime &t); // "2027-01-04 19:54:13（UTC+08:00）"
};
