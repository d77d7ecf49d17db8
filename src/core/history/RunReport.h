#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What an erasure report states about one recorded run beyond its rows: who
// ran it with which tool, on which media, the method and the standard with
// the passes written, how it was verified, what the run warned of, when it
// ran and how it ended, and per item its size, outcome and verification.
// Stored beside the run's rows as JSON (toJson), and the content of the
// signed certificate exported from it. A field added here reaches the stored
// record and the signed content through toJson and fromJson; the certificate
// pages show it once it has a line in core/certificate/CertificateFields.
struct RunReport {
    struct Item {
        QString path;           // as shown (the system's bytes made safe to show)
        qint64 size = -1;       // bytes of content it held, measured before the first write; -1 when not known
        QString result;         // "擦除成功" or "擦除失败"
        QString outcome;        // "erased", "failed" or "cancelled" (not reached or stopped by a cancel)
        QString reason;         // why not, when it failed ("校验失败: ...")
        QString verification;   // "passed", "failed" or "not done"; empty in reports from before it was kept
        int passesWritten = -1; // passes written over it to their end; -1 when not known
        QStringList caveats;    // what the run said of this item that the result alone does not tell
        // The copies the desktop had made of it that were erased with it, by
        // kind ("thumbnails", "recentEntries", "trashCopies", "indexRequests"),
        // each with its count; kinds with none are left out.
        QMap<QString, int> traces = {};
        bool operator==(const Item &o) const = default;
    };
    // One storage device that holds the bytes of the run's target, as the
    // platform described it (core/history/RunMedia).
    struct Medium {
        QString node;          // the device the run wrote through ("/dev/sdb1"); the disk itself when it was the disk
        QString disk;          // the whole device ("/dev/sdb")
        QString type;          // "HDD", "SSD", "NVMe", "USB flash", "SD card", "virtual disk", "RAM disk",
                               // "device mapper", "RAID" or "unknown"
        QString vendor;        // empty when the device names none
        QString model;         // empty when the device names none
        QString serial;        // empty when the device names none
        qint64 size = -1;      // the disk's capacity in bytes; -1 when unknown
        QString interfaceName; // "SATA", "SCSI", "NVMe", "USB", "MMC", "FireWire", "virtio", "loop", "memory",
                               // "device mapper", "md" or "unknown"
        QString backingFile;   // a loop device's image file
        bool operator==(const Medium &o) const = default;
    };

    QString kind; // "WipeFile", "WipeFreeSpace" or "WipeVolume"
    int standardIndex = 0;
    QString standardName;
    QStringList passes;    // the standard's passes in order: "random" or the pattern in hex ("0x00")
    int passesWritten = 0; // passes the run carried out to their end, over the item that got furthest
    bool verifyRequested = true;
    QString verificationMethod; // "full read-back" (the last pass read back past the cache) or "none"
    QString verification;       // "passed", "failed", "partial" (some items verified) or "not done"
    QDateTime started;
    QDateTime ended;
    QString host;
    QString user;
    // Who stands behind the erasure, as the user set it for the run.
    QString organisation;
    QString operatorName; // the person who ran it
    QString validator;    // who checked it, when someone did
    QString destination;  // what becomes of the media
    QString toolName;
    QString toolVersion;
    QString toolBuild;
    QString outcome;      // "erased", "failed" or "cancelled"
    QString reason;       // why it did not end "erased", in Chinese
    QString volumeName;   // the wiped volume, for the two wipes
    QString volumeDevice; // and its device node
    QStringList caveats;  // every warning the run gave about what overwriting could not reach
    QList<Medium> media;
    QList<Item> items;
    // The level of sanitization reached, as NIST SP 800-88 names them: every
    // overwrite is "Clear"; a device's own sanitize or a crypto-erase that
    // the read-back confirmed is "Purge"; a purge that was not confirmed, "none".
    QString sanitization = QStringLiteral("Clear");
    QString method; // the purge method ("nvme-format"), empty for an overwrite

    qint64 durationSeconds() const { return started.isValid() && ended.isValid() ? started.secsTo(ended) : -1; }
    QJsonObject toJson() const;
    // Also reads the reports stored before the fields above were kept: a free-
    // space wipe recorded as "WipeVolume", the one "device" of a volume wipe.
    static RunReport fromJson(const QJsonObject &o);
    bool operator==(const RunReport &o) const = default;
};
