// How dravoni-diskutil names file systems, partitions and volumes.
#include "TestSupport.h"

#include "platform/DeviceLookup.h"
#include "platform/Disks.h"
#include "platform/linux/fs/FileSystem.h"
#include "platform/linux/fs/FileSystems.h"

#include <QCoreApplication>

// Checks the naming in both directions: from a type name a user gives to a file system, and from
// the properties of a block device to the names shown. The devices are filled in by hand, so no
// real disk is read. Each _data slot supplies the rows for the slot of the same name.
class TestDiskutilMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Several spellings lead to one type: the short name in either case, or the file system's
    // longer own name. Names that are not known, the empty one included, must give no type.
    void eraseTypeNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("udisksType"); // empty: not a type
        QTest::newRow("FAT32") << "MS-DOS FAT32"
                               << "vfat";
        QTest::newRow("fat32 lower") << "ms-dos fat32"
                                     << "vfat";
        QTest::newRow("ExFAT") << "ExFAT"
                               << "exfat";
        QTest::newRow("exfat") << "exfat"
                               << "exfat";
        QTest::newRow("NTFS") << "NTFS"
                              << "ntfs";
        QTest::newRow("HFS+") << "Journaled HFS+"
                              << "hfsplus";
        QTest::newRow("APFS") << "APFS"
                              << "apfs";
        QTest::newRow("ext4") << "ext4"
                              << "ext4";
        QTest::newRow("own name") << "Windows NT File System (NTFS)"
                                  << "ntfs";
        QTest::newRow("unknown") << "ZFS"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void eraseTypeNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, udisksType);
        const FileSystem *fs = FileSystems::forName(given);
        // forName returns null for an unknown name; the empty string put in its place equals the
        // empty column of those rows.
        QCOMPARE(fs ? fs->udisksType() : QString(), udisksType);
    }

    // Walks all known file systems, so one added later is skipped here unless its type is hfsplus
    // or apfs.
    void onlyMacTypesAreRefused()
    {
        for (const FileSystem *fs : FileSystems::all()) {
            const bool macOnly = fs->udisksType() == QLatin1String("hfsplus")
                                 || fs->udisksType() == QLatin1String("apfs");
            if (macOnly) {
                QVERIFY(!FileSystems::canCreate(*fs));
                // The refusal has to name the type that was asked for and, in the next check,
                // offer ext4 instead.
                QVERIFY(FileSystems::cannotCreateReason(*fs).contains(fs->displayName(QString())));
                QVERIFY(FileSystems::cannotCreateReason(*fs).contains(QStringLiteral("ext4")));
            }
        }
        // The types the Wipe Disk and Disk tools erase to can be made here.
        for (const char *name : {"MS-DOS FAT32", "ExFAT", "NTFS", "ext4"})
            QVERIFY2(FileSystems::canCreate(*FileSystems::forName(QLatin1String(name))), name);
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("idType");
        QTest::addColumn<QString>("idVersion");
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT32") << "vfat"
                               << "FAT32"
                               << "MS-DOS FAT32";
        QTest::newRow("FAT16") << "vfat"
                               << "FAT16"
                               << "MS-DOS FAT16";
        // Without a version the FAT size cannot be told, and the name falls back to FAT32.
        QTest::newRow("FAT unknown size") << "vfat"
                                          << ""
                                          << "MS-DOS FAT32";
        QTest::newRow("exfat") << "exfat"
                               << "1.0"
                               << "ExFAT";
        // The version matters for vfat alone in these rows: 3.1 here and 1.0 for exfat and ext4
        // leave no trace in the name.
        QTest::newRow("ntfs") << "ntfs"
                              << "3.1"
                              << "NTFS";
        QTest::newRow("hfsplus") << "hfsplus"
                                 << ""
                                 << "Journaled HFS+";
        QTest::newRow("ext4") << "ext4"
                              << "1.0"
                              << "ext4";
        // A type without a name of its own is shown as its raw identifier instead of as nothing.
        QTest::newRow("unknown type") << "f2fs"
                                      << ""
                                      << "f2fs";
    }

    void displayNames()
    {
        QFETCH(QString, idType);
        QFETCH(QString, idVersion);
        platform::BlockDevice b;
        b.hasFileSystem = true;
        b.fsType = idType;
        b.fsVersion = idVersion;
        // QTEST compares with the named column of the current row, so "name" needs no fetch.
        QTEST(platform::fileSystemName(b), "name");
    }

    // Each file system has its own limit on labels, counted in characters for the FAT rows and in
    // UTF-8 bytes for ext4. A label that is too long is cut, not refused.
    void labels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("FAT upper case") << "MS-DOS FAT32"
                                        << "my stick"
                                        << "MY STICK";
        // 14 characters are cut to 11: "HOLIDAY" is 7, the blank makes 8, and "PHO" fills the
        // rest.
        QTest::newRow("FAT 11") << "MS-DOS FAT32"
                                << "holiday photos"
                                << "HOLIDAY PHO";
        QTest::newRow("ext4 16 bytes") << "ext4"
                                       << "a very long volume name"
                                       << "a very long volu";
        // Each of these characters takes 3 bytes in UTF-8, so six need 18 and five need 15. A
        // plain cut at 16 bytes would leave one byte of the sixth and make the label invalid text.
        QTest::newRow("ext4 whole characters")
            << "ext4" << QString::fromUtf8("照片照片照片") << QString::fromUtf8("照片照片照");
        // Quotes and a semicolon must come through unchanged: the label is neither escaped nor
        // stripped.
        QTest::newRow("ntfs as given") << "NTFS"
                                       << "It's \"odd\"; name"
                                       << "It's \"odd\"; name";
    }

    void labels()
    {
        QFETCH(QString, type);
        QFETCH(QString, given);
        // The result of forName is used without a null check, so each row's type must be one that
        // it knows.
        QTEST(FileSystems::forName(type)->normaliseLabel(given), "stored");
    }

    // A whole disk is named after its partition table, a partition after its type code. The code
    // is a GUID on GPT and a hexadecimal string such as "0x0c" on MBR.
    void content_data()
    {
        QTest::addColumn<bool>("partition");
        QTest::addColumn<QString>("tableType");
        QTest::addColumn<QString>("partitionType");
        QTest::addColumn<QString>("content");
        QTest::newRow("gpt disk") << false << "gpt"
                                  << ""
                                  << "GUID_partition_scheme";
        QTest::newRow("mbr disk") << false << "dos"
                                  << ""
                                  << "FDisk_partition_scheme";
        // A disk that carries a file system directly has no table to name, so its content stays
        // empty.
        QTest::newRow("whole-disk volume") << false << ""
                                           << ""
                                           << "";
        QTest::newRow("EFI") << true << ""
                             << "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"
                             << "EFI";
        // This GUID is in lower case while the EFI one above is in upper case; both must be
        // recognised, so the lookup cannot depend on case.
        QTest::newRow("basic data") << true << ""
                                    << "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7"
                                    << "Microsoft Basic Data";
        QTest::newRow("linux") << true << ""
                               << "0fc63daf-8483-4772-8e79-3d69d8477de4"
                               << "Linux Filesystem";
        QTest::newRow("apfs") << true << ""
                              << "7c3457ef-0000-11aa-aa11-00306543ecac"
                              << "Apple_APFS";
        QTest::newRow("mbr fat32 lba") << true << ""
                                       << "0x0c"
                                       << "DOS_FAT_32";
        QTest::newRow("mbr ntfs") << true << ""
                                  << "0x07"
                                  << "Windows_NTFS";
        QTest::newRow("mbr efi") << true << ""
                                 << "0xef"
                                 << "EFI";
        // A GUID without a name is returned itself, turned to upper case whatever the case it was
        // given in.
        QTest::newRow("unnamed gpt type") << true << ""
                                          << "a19d880f-05fc-4d3b-a006-743f0f84911e"
                                          << "A19D880F-05FC-4D3B-A006-743F0F84911E";
    }

    void content()
    {
        QFETCH(bool, partition);
        QFETCH(QString, tableType);
        QFETCH(QString, partitionType);
        platform::BlockDevice b;
        // Left unset for whole disks, since its presence is what makes the device a partition; the
        // table type then decides the content.
        if (partition)
            b.partition = platform::BlockDevice::Partition{QString(), partitionType, QString(), 1, false};
        b.tableType = tableType;
        QTEST(platform::DiskSnapshot::content(b), "content");
    }

    // The label comes first, then the last part of the mount point, then nothing.
    void volumeNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("name");
        QTest::newRow("label") << "Photos"
                               << "/media/u/Photos"
                               << "Photos";
        // The folder name stands in for the missing label: "/media/u/1B0D-5CC8" gives "1B0D-5CC8".
        QTest::newRow("unlabelled, mounted") << ""
                                             << "/media/u/1B0D-5CC8"
                                             << "1B0D-5CC8";
        QTest::newRow("unlabelled, not mounted") << ""
                                                 << ""
                                                 << "";
        // "/" has no last part to borrow, so an unlabelled root volume stays nameless.
        QTest::newRow("the root") << ""
                                  << "/"
                                  << "";
    }

    void volumeNames()
    {
        QFETCH(QString, label);
        QFETCH(QString, mountPoint);
        platform::BlockDevice b;
        b.hasFileSystem = true;
        b.label = label;
        // An unmounted device has an empty list of mount points, not a list holding one empty
        // path.
        if (!mountPoint.isEmpty())
            b.mountPoints << mountPoint;
        QTEST(platform::commandLineName(b), "name");
    }
};

DRAVONI_TEST_MAIN(TestDiskutilMapping, QCoreApplication)
#include "tst_diskutil_mapping.moc"
