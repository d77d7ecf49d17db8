#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// What UDisks2 knows about one block device: its Block, Filesystem, Partition,
// PartitionTable and Loop interfaces, flattened.
struct BlockObject {
    QString objectPath;
    QString device; // /dev/loop0
    QString name;   // loop0
    QStringList symlinks;
    quint64 size = 0;
    bool readOnly = false;
    bool hintIgnore = false;
    QString idUsage, idType, idVersion, idLabel, idUUID;
    QString drivePath; // "/" when none

    bool hasFilesystem = false;
    QStringList mountPoints;

    bool isPartition = false;
    QString partitionTablePath;
    QString partitionType; // a GUID or an MBR type such as "0x83"
    QString partitionUUID;
    bool partitionIsContainer = false;

    bool hasPartitionTable = false;
    QString tableType; // "gpt", "dos"

    bool isLoop = false;
    QString backingFile;

    QString mountPoint() const { return mountPoints.value(0); }
};

struct DriveObject {
    QString objectPath;
    QString model, vendor, connectionBus;
    bool ejectable = false;
    bool removable = false;
    bool mediaRemovable = false;
    bool canPowerOff = false;
};

// The one place that talks to UDisks2 on the system bus. Every fact comes from
// a snapshot taken by refresh(); every action is one method call, made without
// root where the desktop's policy allows it.
class UDisks
{
public:
    // Takes a snapshot of every block device and drive. False, with the
    // reason, when the service cannot be reached.
    bool refresh(QString *error = nullptr);

    const QList<BlockObject> &blocks() const { return m_blocks; }
    const BlockObject *blockByPath(const QString &objectPath) const;
    const DriveObject *drive(const QString &objectPath) const;
    // The partitions whose table is on block, in partition order.
    QList<const BlockObject *> partitionsOf(const BlockObject &block) const;
    // The block itself for a whole disk; the disk holding it for a partition.
    const BlockObject *wholeDiskOf(const BlockObject &block) const;

    bool mount(const BlockObject &block, QString *mountPoint, QString *error);
    bool unmount(const BlockObject &block, QString *error);
    bool format(const BlockObject &block, const QString &type, const QString &label, QString *error);
    bool setLabel(const BlockObject &block, const QString &label, QString *error);
    // consistent receives the file system's verdict.
    bool check(const BlockObject &block, bool *consistent, QString *error);
    bool repair(const BlockObject &block, bool *repaired, QString *error);
    bool deleteLoop(const BlockObject &block, QString *error);
    bool eject(const DriveObject &drive, QString *error);
    bool powerOff(const DriveObject &drive, QString *error);

    // Refreshes until pred holds for the snapshot or timeoutMs passes; udev
    // reports a new label or type a moment after the method returned.
    bool waitUntil(const std::function<bool(const UDisks &)> &pred, int timeoutMs = 10000);

private:
    bool call(const QString &objectPath, const QString &interface, const QString &method, const QVariantList &args,
              QVariantList *reply, QString *error, int timeoutMs = 25000);

    QList<BlockObject> m_blocks;
    QMap<QString, DriveObject> m_drives;
};
