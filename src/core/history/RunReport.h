#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What an erasure report states about one recorded run beyond its rows: the
// standard and the passes written, whether the last pass read back as
// written, when and where it ran, and per item its size and outcome; for a
// volume wipe the device as UDisks2 names it. Stored beside the run's rows
// and exported with them.
struct RunReport {
    struct Item {
        QString path;     // as shown (the system's bytes made safe to show)
        qint64 size = -1; // bytes of content overwritten; -1 when not known
        QString result;   // "擦除成功" or "擦除失败"
        QString reason;   // why not, when it failed ("校验失败: ...")
        bool operator==(const Item &o) const = default;
    };
    struct Device {
        QString node;
        QString model;
        QString serial;
        qint64 size = -1;
        bool operator==(const Device &o) const = default;
    };

    QString kind; // "WipeFile" or "WipeVolume"
    int standardIndex = 0;
    QString standardName;
    QStringList passes;    // one per pass written, in order: "random" or the pattern in hex ("0x00")
    int passesWritten = 0; // passes the run carried out to their end
    bool verifyRequested = true;
    QString verification; // "passed", "failed" or "not done"
    QDateTime started;
    QDateTime ended;
    QString host;
    QString user;
    QList<Item> items;
    bool hasDevice = false; // a volume wipe
    Device device;
    // The level of sanitization reached, as NIST SP 800-88 names them: every
    // overwrite is "Clear"; a device's own sanitize or a crypto-erase that
    // the read-back confirmed is "Purge"; a purge that was not confirmed, "none".
    QString sanitization = QStringLiteral("Clear");
    QString method; // the purge method ("nvme-format"), empty for an overwrite

    qint64 durationSeconds() const { return started.isValid() && ended.isValid() ? started.secsTo(ended) : -1; }
    QJsonObject toJson() const;
    static RunReport fromJson(const QJsonObject &o);
    bool operator==(const RunReport &o) const = default;
};
