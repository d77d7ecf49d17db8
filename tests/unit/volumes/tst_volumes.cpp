/*
 * Checks how volumes are listed, described, named and compared, mostly with a scripted disk
 * utility in place of the real one. The script is steered through environment variables that its
 * processes inherit: one picks a fixture directory, one names the log of received calls, one slows
 * it down. A test therefore picks its scenario, runs the code, then compares both the result and
 * the logged argument lists. The tool path, the volumes root and the busy state of the enumeration
 * outlive a single test, so tests reset them or wait for them. Some tests read the real mount
 * table and thread list of the machine instead.
 */
#include "TestSupport.h"

#include "core/settings/Plist.h"
#include "core/volumes/CommandRunner.h"
#include "core/volumes/DeviceDescription.h"
#include "core/volumes/DeviceSnapshot.h"
#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WatchMountUnmount.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <future>

namespace {

// The trailing slash matters, since callers append a scenario or file name directly.
// DRAVONI_SOURCE_DIR has to be a string literal, because it is joined to the path at compile time.
QString fixtures()
{
    return QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/volumes/fixtures/");
}

QString fakeDiskUtility()
{
    return QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/volumes/fake-diskutil");
}

// Joining the names lets one comparison check which volumes are listed, how many there are and in
// what order.
QString namesOf(const QList<VolumeObj> &list)
{
    QStringList names;
    for (const VolumeObj &v : list)
        names << v.volumeName;
    return names.join(QLatin1Char('|'));
}

// Device major 7 and ext4 are fixed, so entries differ only in mount id, minor number, mount point
// and source. The proc entry in mountTableChanges_data thus also claims to be ext4 on 7:0, and
// only its source, mount point and id set it apart from the first volume.
platform::MountEntry mount(int id, unsigned minor, const QString &point, const QString &source)
{
    platform::MountEntry e;
    e.mountId = id;
    e.devMajor = 7;
    e.devMinor = minor;
    e.mountPoint = point;
    e.source = source;
    e.fsType = QStringLiteral("ext4");
    return e;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before each of them and before each data
// row. The helpers above the slots section stay ordinary members and are not run as tests.
class TestVolumes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;

    // The log lies in the temporary directory, so it goes away together with the test object.
    QString logPath() const { return m_work.filePath(QStringLiteral("calls.log")); }

    // Every call the fake disk utility received, each as its argument list.
    QList<QStringList> calls() const
    {
        QFile f(logPath());
        QList<QStringList> out;
        // init() deletes the log, so a file that cannot be opened normally means that the utility
        // has not been called yet, which is an empty list and no error.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // One line is one call, with the arguments separated by the character 0x1f, which leaves
        // blanks and quotes in them intact. The newline at the end of the file yields one empty
        // last piece, which is skipped.
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QString::fromUtf8(line).split(QChar(0x1f));
        }
        return out;
    }

    // A process gets its environment when it starts, so the scenario has to be chosen before the
    // code under test launches the utility.
    void useScenario(const char *name) { qputenv("FAKE_DISKUTIL_DIR", (fixtures() + QLatin1String(name)).toUtf8()); }

    // The enumeration keeps others away for a second; tests wait that out.
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!VolumeManager::isBusy(), 5000); }

private Q_SLOTS:
    // Runs once before the tests. The log path is exported only after the temporary directory is
    // known to exist, since the path lies inside it.
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        platform::setDiskUtilityPath(fakeDiskUtility());
        qputenv("FAKE_DISKUTIL_LOG", logPath().toUtf8());
    }

    void init()
    {
        // Without this, calls() would also return the calls of earlier tests and the checks for
        // exact call lists would fail.
        QFile::remove(logPath());
        // concurrentDescriptionsStayApart sets the delay and leaves it set, so it is cleared here
        // for the tests that follow.
        qunsetenv("FAKE_DISKUTIL_DELAY");
        // Tests that need another scenario choose it in their own body, which runs after this
        // default.
        useScenario("mac");
        // enumerationOfUnreadableListing looks for a message in the log, which must come from that
        // test itself.
        TestSupport::clearLog();
    }

    void runnerKeepsStatusAndOutput()
    {
        CommandRunner &r = CommandRunner::wipeDiskDescriptions();

        // A tool that prints nothing: no answer, and no description from it.
        std::optional<CommandRunner::Outcome> o = r.run({QStringLiteral("/bin/true")});
        QVERIFY(o);
        QVERIFY(o->result.succeeded());
        QVERIFY(o->result.standardOutput.isEmpty());

        // A tool that cannot be started says so.
        o = r.run({m_work.filePath(QStringLiteral("no-such-tool"))});
        // A tool that cannot be started still yields an outcome. A caller has to look at
        // result.started and cannot conclude from the filled optional that something ran.
        QVERIFY(o);
        QVERIFY(!o->result.started);
        QVERIFY(o->result.standardOutput.isEmpty());

        // A failing tool's error text is not its output, but it is kept.
        o = r.runDiskUtility({QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("disk9")});
        QVERIFY(o);
        QCOMPARE(o->result.exitCode, 1);
        QVERIFY(o->result.standardError.contains("Could not find disk"));
        QVERIFY(o->result.standardOutput.isEmpty());
        // The same failing request gives no dictionary here, so the exit code and error text are
        // available only through runDiskUtility.
        QVERIFY(!r.diskUtilityDictionary({QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("disk9")}));

        // An empty command line gives no outcome at all, unlike a missing tool, which gives one
        // with started set to false.
        QVERIFY(!r.run({}));
    }

    void runnerStreamsAndStillKeepsTheAnswer()
    {
        CommandRunner &r = CommandRunner::reformat();
        QList<QByteArray> chunks;
        // The pauses keep the three writes apart. Without them the pipe could hand over several
        // texts in one chunk, and the check for the middle one would fail.
        const std::optional<CommandRunner::Outcome> o = r.run(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
             QStringLiteral("printf Started; sleep 0.3; printf 'Mounting disk'; sleep 0.3; printf Finished")},
            [&](const QByteArray &chunk) { chunks << chunk; });
        QVERIFY(o);
        QVERIFY(o->result.succeeded());
        // The list is searched for a chunk equal to this text, not for one containing it, so the
        // middle write must arrive on its own while the tool runs.
        QVERIFY(chunks.contains("Mounting disk"));
        // Handing chunks to the callback must not take them out of the result: the three texts
        // appear joined, without separators, in the order written.
        QCOMPARE(o->result.standardOutput, QByteArray("StartedMounting diskFinished"));
    }

    void runnerPassesArgumentsUnaltered()
    {
        // Blanks, quotes, a semicolon, a glob and a command substitution must
        // reach the tool as one argument each, with nothing run on the way.
        const QString marker = m_work.filePath(QStringLiteral("ran"));
        // None of the arguments may contain a newline or the character 0x1f, because calls()
        // splits the log at both and would report a different list.
        const QStringList args{QStringLiteral("rename"), QStringLiteral("x; touch ") + marker,
                               QStringLiteral("It's \"odd\"; $(touch ") + marker + QStringLiteral(") *"),
                               QString(5000, QLatin1Char('n'))};
        QVERIFY(CommandRunner::diskToolsRenameEject().runDiskUtility(args));
        const QList<QStringList> got = calls();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first(), args);
        // The marker would exist if a shell had interpreted either the part after the semicolon or
        // the command substitution.
        QVERIFY(!QFile::exists(marker));
    }

    void describesVolumeWithQuotesInName()
    {
        const QString name = QStringLiteral("It's \"odd\"; name");
        const std::optional<DeviceDescription> d = WipeDiskVolumeScan::describeDevice(name);
        QVERIFY(d);
        QCOMPARE(d->DeviceIdentifier, QStringLiteral("disk0s5"));
        // The name is a single list element without added quotes or escapes, and one request is
        // enough to resolve it to disk0s5.
        QCOMPARE(calls(), (QList<QStringList>{{QStringLiteral("info"), QStringLiteral("-plist"), name}}));
    }

    void concurrentDescriptionsStayApart()
    {
        // Both run through execCommand's one file; each caller must still get
        // its own device.
        qputenv("FAKE_DISKUTIL_DELAY", "0.2");
        // The delay of 0.2 seconds keeps the four requests running at the same time. Answers are
        // matched by position, so the order of this list is also the order of the futures.
        const QStringList ids{QStringLiteral("disk2s1"), QStringLiteral("disk4s2"), QStringLiteral("disk3s1"),
                              QStringLiteral("disk0s5")};
        std::vector<std::future<QString>> answers;
        for (const QString &id : ids) {
            // The async policy starts a thread for each request. The default policy could postpone
            // the work until get(), which would run the requests one after another and test
            // nothing concurrent. The id is copied into the lambda, so the thread does not depend
            // on the loop variable.
            answers.push_back(std::async(std::launch::async, [id] {
                const std::optional<DeviceDescription> d = WipeDiskVolumeScan::describeDevice(id);
                // A missing description becomes a null string, which differs from every requested
                // id and fails the comparison in the main thread, where the test macros belong.
                return d ? d->DeviceIdentifier : QString();
            }));
        }
        for (size_t i = 0; i < answers.size(); ++i)
            QCOMPARE(answers[i].get(), ids[int(i)]);
    }

    void enumerationOfMacLayout()
    {
        // An enumeration that began less than about a second ago makes the next one return
        // nothing, whichever manager it was started on.
        waitUntilIdle();
        VolumeManager mgr;
        const std::optional<QList<VolumeObj>> list = mgr.enumDiskVolumesInfo();
        QVERIFY(list);
        // Left out: EFI, the APFS container partition, the unmounted internal
        // BOOTCAMP, the 20 MB partition, the data volume, Preboot (the booter),
        // the unmounted Recovery, VM at /System/Volumes/VM and the disk image.
        QCOMPARE(namesOf(*list), QStringLiteral("It's \"odd\"; name|Macintosh HD|KINGSTON|未命名|Backup"));

        // The indexes used from here on rely on the order just checked: 1 is Macintosh HD, 3 the
        // unnamed volume and 4 Backup.
        const VolumeObj &startup = list->at(1);
        QCOMPARE(startup.volumePath, QStringLiteral("disk1s5"));
        QCOMPARE(startup.volumeMountPoint, QStringLiteral("/"));
        QCOMPARE(startup.volumeFreeSizeNum, 120000000000LL);
        // Sizes use decimal units: 120000000000 divided by 1000000000 is 120.00 GB.
        QCOMPARE(startup.freeSizeText(), QStringLiteral("120.00 GB"));
        QCOMPARE(startup.isWritable, false);
        // The startup image needs both facts, a volume that cannot be ejected and the mount point
        // "/". The rows of kindImage_data take the two apart.
        QCOMPARE(startup.kindImageName(), QStringLiteral("ic_os"));

        const VolumeObj &backup = list->at(4);
        // This list stops at GB, so 2500000000000 bytes read 2500.00 GB. The Wipe Disk list shows
        // the same volume as 2.50 TB in wipeDiskRecord_data.
        QCOMPARE(backup.totalSizeText(), QStringLiteral("2500.00 GB"));
        QCOMPARE(backup.volumeTotalSizeNum, 2500000000000LL);
        QCOMPARE(backup.diskUUID, QStringLiteral("0000002A-0000-4000-8000-00000000002A"));
        QCOMPARE(backup.listedDeviceNode, QStringLiteral("/dev/disk4s2"));
        QCOMPARE(backup.parentWholeDisk, QStringLiteral("disk4"));
        QCOMPARE(backup.BusProtocol, QStringLiteral("USB"));

        // A volume without a mount point is still listed here, with the substitute name. Being
        // ejectable is enough for the USB image.
        const VolumeObj &unnamed = list->at(3);
        QCOMPARE(unnamed.bCanEject, true);
        QVERIFY(unnamed.volumeMountPoint.isEmpty());
        QCOMPARE(unnamed.kindImageName(), QStringLiteral("ic_usb"));

        // One listing and one request for every description; the macOS
        // utility knows no such request, so the devices follow one after
        // another by device node.
        const QList<QStringList> got = calls();
        QCOMPARE(got.first(), (QStringList{QStringLiteral("list"), QStringLiteral("-plist")}));
        // value(1) yields an empty list when there was only one call, so the comparison fails with
        // a readable message instead of reading past the end.
        QCOMPARE(got.value(1), (QStringList{QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("-all")}));
        // From the third call on these are the requests per device. The size is checked first
        // because the checks below read the elements at 0 and 2.
        for (int i = 2; i < got.size(); ++i) {
            QCOMPARE(got[i].size(), 3);
            QCOMPARE(got[i][0], QStringLiteral("info"));
            QVERIFY2(got[i][2].startsWith(QLatin1String("/dev/disk")), qPrintable(got[i][2]));
        }
        // Partitions skipped by their listing entry are never described.
        for (const QStringList &c : got)
            QVERIFY(c.last() != QLatin1String("/dev/disk0s1") && c.last() != QLatin1String("/dev/disk1s1"));
    }

    void enumerationOfFirstAidVolumes()
    {
        // The booter and recovery identifiers come from the first mounted
        // Preboot, Recovery or VM volume of the disk and hold for the rest:
        // the Preboot and Recovery they name are hidden, another Recovery
        // and a VM mounted elsewhere are listed. Hidden names and the update
        // mount are listed on an ejectable disk only. A nameless volume is
        // listed only when it reports no size.
        waitUntilIdle();
        // This replaces the scenario set by init() and has to come before the enumeration starts
        // the utility.
        useScenario("recovery");
        VolumeManager mgr;
        const std::optional<QList<VolumeObj>> list = mgr.enumDiskVolumesInfo();
        QVERIFY(list);
        QCOMPARE(namesOf(*list), QStringLiteral("VM|Recovery|未命名|Hardware|Update"));
        // The name Recovery would fit the hidden volume as well, so the identifier is what shows
        // that the right one was kept.
        QCOMPARE(list->at(1).volumePath, QStringLiteral("disk5s4"));
        QCOMPARE(list->at(4).volumePath, QStringLiteral("disk6s2"));
        QCOMPARE(list->at(0).freeSizeText(), QStringLiteral("50.00 GB"));
        QCOMPARE(list->at(2).volumePath, QStringLiteral("disk5s7"));
    }

    void enumerationIsThrottled()
    {
        waitUntilIdle();
        // Two managers are used to show that the busy state is shared: the second is refused
        // although it has never enumerated anything itself.
        VolumeManager first;
        VolumeManager second;
        QVERIFY(first.enumDiskVolumesInfo());
        QVERIFY(!second.enumDiskVolumesInfo());
        // The state outlasts the call that set it. Since the main run loop clears it, waiting must
        // process events, as the QTRY macros do; a plain sleep here would leave it set.
        QVERIFY(VolumeManager::isBusy());
        // Cleared by the main run loop about a second after the start.
        waitUntilIdle();
        QVERIFY(second.enumDiskVolumesInfo());
    }

    void enumerationOfUnreadableListing()
    {
        waitUntilIdle();
        useScenario("broken");
        VolumeManager mgr;
        // A listing that cannot be read gives no list, which a caller can tell from an empty list
        // of volumes.
        QVERIFY(!mgr.enumDiskVolumesInfo());
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("diskutil list error")));
        // Only the listing was requested. The request for all descriptions must not follow when
        // there is nothing to describe.
        QCOMPARE(calls().size(), 1);
    }

    void wipeDiskRecord_data()
    {
        QTest::addColumn<QString>("bsdName");
        QTest::addColumn<QString>("name"); // empty: not listed
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("free");
        // The number columns are qlonglong, so the values carry the LL suffix; Qt Test checks that
        // the type of each value matches its column.
        QTest::addColumn<qlonglong>("freeNum");
        QTest::addColumn<bool>("eject");
        QTest::newRow("disk image") << "disk3s1"
                                    << "Installer"
                                    << "Journaled HFS+"
                                    << "52.38 MB"
                                    << "1.00 MB" << 1000000LL << true;
        // Here 2500000000000 bytes are divided by 1000000000000 and read 2.50 TB.
        QTest::newRow("2.5 TB") << "disk4s2"
                                << "Backup"
                                << "Journaled HFS+"
                                << "2.50 TB"
                                << "1.50 TB" << 1500000000000LL << true;
        // The free size is the same 120000000000 bytes that the enumeration test expects for
        // disk1s5, so both lists have to agree on it.
        QTest::newRow("apfs free 0") << "disk1s5"
                                     << "Macintosh HD"
                                     << "APFS"
                                     << "499.00 GB"
                                     << "120.00 GB" << 120000000000LL << false;
        // Zero is written as whole bytes without decimals.
        QTest::newRow("unnamed") << "disk2s2"
                                 << "未命名"
                                 << "NTFS"
                                 << "8.00 GB"
                                 << "0 字节" << 0LL << true;
        // For the rows that are not listed only the first two columns matter, because
        // wipeDiskRecord returns before it reads the others.
        QTest::newRow("EFI") << "disk0s1"
                             << ""
                             << ""
                             << ""
                             << "" << 0LL << false;
        QTest::newRow("whole disk without name") << "disk2"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "" << 0LL << false;
        QTest::newRow("unknown") << "disk9s9"
                                 << ""
                                 << ""
                                 << ""
                                 << "" << 0LL << false;
    }

    void wipeDiskRecord()
    {
        QFETCH(QString, bsdName);
        QFETCH(QString, name);
        VolumeObjList list;
        WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(bsdName, &list);
        // This comes before the early return, so it also holds for devices that are not listed:
        // each is asked about exactly once, by the name given.
        QCOMPARE(calls(), (QList<QStringList>{{QStringLiteral("info"), QStringLiteral("-plist"), bsdName}}));
        if (name.isEmpty()) {
            QVERIFY(list.isEmpty());
            return;
        }
        // The record is dereferenced next, so the size has to be verified first.
        QCOMPARE(list.size(), 1);
        const VolumeObj &v = *list.first();
        QCOMPARE(v.volumeName, name);
        // QTEST compares with the value in the named column of the current row, so these names
        // must match those in wipeDiskRecord_data.
        QTEST(v.volumeType, "type");
        QTEST(v.totalSizeText(), "total");
        QTEST(v.freeSizeText(), "free");
        QTEST(v.volumeFreeSizeNum, "freeNum");
        QTEST(v.bCanEject, "eject");
        // This list keeps the full node as the path, for example /dev/disk4s2, where the Disk
        // tools list keeps disk4s2.
        QCOMPARE(v.volumePath, QStringLiteral("/dev/") + bsdName);
        QCOMPARE(v.listedDeviceNode, v.volumePath);
        // The file system text goes into volumeType in this list and into diskType in the Disk
        // tools list; the other field stays empty.
        QVERIFY(v.diskType.isEmpty());
    }

    void wipeDiskSkipsDuplicates()
    {
        VolumeObjList list;
        // The same volume is requested by identifier, by device node and by name. Duplicates must
        // be recognised from the description that comes back, since the three request texts
        // differ.
        WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(QStringLiteral("disk2s1"), &list);
        WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(QStringLiteral("/dev/disk2s1"), &list);
        WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(QStringLiteral("KINGSTON"), &list);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()->volumeMountPoint, QStringLiteral("/Volumes/KINGSTON"));
    }

    void wipeDiskScanSkipsStaleFolders()
    {
        // Folders under the volumes root that are not mount points belong to
        // the disk holding the root, not to a volume of their own.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Gone")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral(".DS_Store")));
        // The override holds for the whole process, so it is undone at the end; root is deleted
        // when this function returns and a later test scans again.
        platform::setVolumesRoot(root.path());
        for (const VolumeObjPtr &v : WipeDiskVolumeScan::scanMountedVolumes())
            QVERIFY2(!v->volumeMountPoint.startsWith(root.path()), qPrintable(v->volumeMountPoint));

        WipeDiskVolumeScan scan;
        // The spies have to be connected before the scan begins, otherwise scanStarted could be
        // missed.
        QSignalSpy started(&scan, &WipeDiskVolumeScan::scanStarted);
        QSignalSpy finished(&scan, &WipeDiskVolumeScan::scanFinished);
        scan.getallVolumes();
        scan.getallVolumes(); // ignored: a scan runs
        QVERIFY(scan.isScanning());
        // The scan reports through the event loop, which this macro keeps running until the signal
        // arrives.
        QTRY_COMPARE(finished.size(), 1);
        // A single start signal after two requests confirms that the second one was dropped and
        // not queued.
        QCOMPARE(started.size(), 1);
        QVERIFY(!scan.isScanning());
        // The first emission is a list of arguments, and its first argument is a variant that
        // holds the volumes found.
        for (const VolumeObjPtr &v : finished.first().first().value<VolumeObjList>())
            QVERIFY(!v->volumeMountPoint.startsWith(root.path()));
        platform::setVolumesRoot(QString());
    }

    void volumeObjFromDescription()
    {
        // The fixture is read directly, so this covers the conversion alone, without a runner or a
        // process.
        const std::optional<DeviceDescription> d = DeviceDescription::fromPlist(
            Plist::readDictionary(fixtures() + QStringLiteral("mac/info-disk2s1.plist")));
        QVERIFY(d);
        const VolumeObj v = VolumeObj::fromDescription(*d, VolumeObj::Listing::DiskTools);
        QCOMPARE(v.volumeName, QStringLiteral("KINGSTON"));
        QCOMPARE(v.volumePath, QStringLiteral("disk2s1"));
        QCOMPARE(v.listedDeviceNode, QStringLiteral("/dev/disk2s1"));
        QCOMPARE(v.diskType, QStringLiteral("MS-DOS FAT32"));
        QVERIFY(v.volumeType.isEmpty());
        QCOMPARE(v.volumeTotalSizeNum, 8000000000LL);
        QCOMPARE(v.volumeFreeSizeNum, 7990000000LL);
        QCOMPARE(v.totalSizeText(), QStringLiteral("8.00 GB"));
        QCOMPARE(v.parentWholeDisk, QStringLiteral("disk2"));
        QVERIFY(v.isWritable);
        QVERIFY(v.bCanEject);
    }

    void missingKeysReadAsNothing_data()
    {
        QTest::addColumn<int>("listing");
        QTest::addColumn<QString>("path");
        // The enumerator travels as an int, the type of the column, and is cast back when the
        // description is converted.
        QTest::newRow("Disk tools") << int(VolumeObj::Listing::DiskTools) << "disk7";
        QTest::newRow("Wipe Disk") << int(VolumeObj::Listing::WipeDisk) << "/dev/disk7";
    }

    void missingKeysReadAsNothing()
    {
        // Absent texts, zero counts and false flags; the name falls back to
        // the one unlabelled name in both lists.
        QFETCH(int, listing);
        const std::optional<DeviceDescription> d = DeviceDescription::fromPlist(QVariantMap{
            {QStringLiteral("DeviceIdentifier"), QStringLiteral("disk7")}, {QStringLiteral("VolumeName"), QString()}});
        QVERIFY(d);
        // An absent key leaves the field unset, which differs from a key that is present with an
        // empty text, like VolumeName here.
        QVERIFY(!d->FilesystemName);
        QVERIFY(!d->APFSContainerFree);
        const VolumeObj v = VolumeObj::fromDescription(*d, VolumeObj::Listing(listing));
        QCOMPARE(v.volumeName, QStringLiteral("未命名"));
        QTEST(v.volumePath, "path");
        QCOMPARE(v.totalSizeText(), QStringLiteral("0 字节"));
        QVERIFY(v.volumeMountPoint.isEmpty());
        QVERIFY(v.diskUUID.isEmpty());
        QVERIFY(!v.bCanEject);
        QVERIFY(!v.isWritable);
        QCOMPARE(v.volumeFreeSizeNum, 0LL);
        // No dictionary gives no description, so the result of a failed read can be passed on
        // without a check in between, as volumeObjFromDescription does with readDictionary.
        QVERIFY(!DeviceDescription::fromPlist(std::nullopt));
    }

    void sizeTextsFollowTheList_data()
    {
        QTest::addColumn<qlonglong>("bytes");
        QTest::addColumn<QString>("diskTools");
        QTest::addColumn<QString>("wipeDisk");
        // 999 lies just below the first decimal unit, so both lists still write plain bytes.
        QTest::newRow("999") << 999LL << "999 字节"
                             << "999 字节";
        QTest::newRow("2.5 TB") << 2500000000000LL << "2500.00 GB"
                                << "2.50 TB";
    }

    void sizeTextsFollowTheList()
    {
        QFETCH(qlonglong, bytes);
        VolumeObj v;
        v.volumeTotalSizeNum = bytes;
        // Only the listing changes between the two checks on one object, so the text must be
        // worked out at each call and not stored with the size.
        v.listing = VolumeObj::Listing::DiskTools;
        QTEST(v.totalSizeText(), "diskTools");
        v.listing = VolumeObj::Listing::WipeDisk;
        QTEST(v.totalSizeText(), "wipeDisk");
    }

    void kindImage_data()
    {
        QTest::addColumn<bool>("eject");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("image");
        // Being ejectable takes precedence over the mount point "/".
        QTest::newRow("usb at /") << true << "/"
                                  << "ic_usb";
        QTest::newRow("startup") << false << "/"
                                 << "ic_os";
        QTest::newRow("internal") << false << "/media/u/Data"
                                  << "ic_disk";
        // The mount point must equal "/". A test for the prefix would wrongly give /home the
        // startup image.
        QTest::newRow("under root") << false << "/home"
                                    << "ic_disk";
    }

    void kindImage()
    {
        QFETCH(bool, eject);
        QFETCH(QString, mountPoint);
        VolumeObj v;
        v.bCanEject = eject;
        v.volumeMountPoint = mountPoint;
        QTEST(v.kindImageName(), "image");
    }

    void mountTableChanges_data()
    {
        using Table = QList<platform::MountEntry>;
        QTest::addColumn<Table>("before");
        QTest::addColumn<Table>("after");
        QTest::addColumn<QStringList>("mounted");
        QTest::addColumn<QStringList>("unmounted");
        const auto a = mount(40, 0, QStringLiteral("/media/u/Photos"), QStringLiteral("/dev/loop0"));
        const auto b = mount(41, 1, QStringLiteral("/media/u/Win Data"), QStringLiteral("/dev/loop1"));
        const auto proc = mount(42, 0, QStringLiteral("/proc/x"), QStringLiteral("proc"));
        // Only the mount id changes, from 40 to 50. With device and mount point unchanged, no
        // change may be reported.
        auto remount = a;
        remount.mountId = 50;
        // Mount id and device stay the same, but the new mount point counts as two changes: the
        // old path unmounted and the new one mounted.
        auto renamed = a;
        renamed.mountPoint = QStringLiteral("/media/u/Holiday");
        QTest::newRow("mount") << Table{a} << Table{a, b} << QStringList{b.mountPoint} << QStringList{};
        QTest::newRow("unmount") << Table{a, b} << Table{b} << QStringList{} << QStringList{a.mountPoint};
        QTest::newRow("not a volume") << Table{a} << Table{a, proc} << QStringList{} << QStringList{};
        QTest::newRow("same device again") << Table{a} << Table{remount} << QStringList{} << QStringList{};
        QTest::newRow("moved") << Table{a} << Table{renamed} << QStringList{renamed.mountPoint}
                               << QStringList{a.mountPoint};
        QTest::newRow("nothing") << Table{a, b} << Table{a, b} << QStringList{} << QStringList{};
    }

    void mountTableChanges()
    {
        using Table = QList<platform::MountEntry>;
        QFETCH(Table, before);
        QFETCH(Table, after);
        // The comparison works on two given tables, so it needs no watcher object, no thread and
        // no real mount.
        const WatchMountUnmount::Changes c = WatchMountUnmount::compare(before, after);
        QTEST(c.mounted, "mounted");
        QTEST(c.unmounted, "unmounted");
    }

    void volumeNames_data()
    {
        // A variant can express three cases: no key as an invalid variant, a key with an empty
        // text, and a key with a label.
        QTest::addColumn<QVariant>("label"); // null: no VolumeName key
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("name");
        QTest::newRow("system without label") << QVariant(QString()) << "/" << true << false << "系统磁盘";
        QTest::newRow("system with label") << QVariant(QStringLiteral("Debian")) << "/" << true << false << "Debian";
        // The disk utility names an unlabelled mounted volume after its folder.
        QTest::newRow("home named after its folder")
            << QVariant(QStringLiteral("home")) << "/home" << false << true << "个人文件夹所在磁盘";
        // Files differs from the folder name home, so it must be a real label and is kept.
        QTest::newRow("home with a label") << QVariant(QStringLiteral("Files")) << "/home" << false << true << "Files";
        QTest::newRow("home without a name") << QVariant() << "/home" << false << true << "个人文件夹所在磁盘";
        QTest::newRow("other volume named after its folder")
            << QVariant(QStringLiteral("data")) << "/mnt/data" << false << false << "data";
        QTest::newRow("other volume without a name") << QVariant(QString()) << "" << false << false << "未命名";
        // Here the name equals the folder, yet it is kept, because volumeNames also sets a
        // separate label that confirms it. The tag is compared there as text, so the two have to
        // be changed together.
        QTest::newRow("home labelled like its folder")
            << QVariant(QStringLiteral("Heim")) << "/media/Heim" << false << true << "Heim";
        QTest::newRow("unlabelled home in a named folder")
            << QVariant(QString()) << "/media/Heim" << false << true << "个人文件夹所在磁盘";
    }

    void volumeNames()
    {
        QFETCH(QVariant, label);
        QFETCH(QString, mountPoint);
        QFETCH(bool, system);
        QFETCH(bool, home);
        DeviceDescription d;
        // An invalid variant leaves VolumeName unset, which stands for a missing key.
        if (label.isValid())
            d.VolumeName = label.toString();
        // The disk utility here gives the label apart from VolumeName, which
        // names an unlabelled mounted volume after its folder.
        if (QTest::currentDataTag() == QByteArrayLiteral("home labelled like its folder"))
            d.VolumeLabel = label.toString();
        // The row gives an empty label, and the name is then replaced by that of the folder. The
        // label is known to be empty, so Heim counts as a folder name and the home text is used.
        if (QTest::currentDataTag() == QByteArrayLiteral("unlabelled home in a named folder")) {
            d.VolumeLabel = QString();
            d.VolumeName = QStringLiteral("Heim");
        }
        const QString name = VolumeObj::nameFor(d, mountPoint, system, home);
        QTEST(name, "name");
        QVERIFY(!name.contains(QLatin1String("Untitled")));
    }

    void sameVolumeIsDeviceAndFileSystem_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("same");
        // The user can rename a volume without making it another one, so the name must not take
        // part in the comparison.
        QTest::newRow("same device, same file system, other name") << "/dev/sdb1"
                                                                   << "AB12"
                                                                   << "Renamed" << true;
        // A copied file system carries the same identifier, so the identifier alone cannot prove
        // that it is the same volume.
        QTest::newRow("look-alike on another device") << "/dev/sdc1"
                                                      << "AB12"
                                                      << "USB" << false;
        // Reformatting keeps the node and changes the identifier, so the node alone is not enough
        // either.
        QTest::newRow("new file system on the same device") << "/dev/sdb1"
                                                            << "CD34"
                                                            << "USB" << false;
    }

    void sameVolumeIsDeviceAndFileSystem()
    {
        QFETCH(QString, node);
        QFETCH(QString, uuid);
        QFETCH(QString, name);
        VolumeObj chosen;
        chosen.listing = VolumeObj::Listing::WipeDisk;
        chosen.volumeName = QStringLiteral("USB");
        chosen.volumePath = chosen.listedDeviceNode = QStringLiteral("/dev/sdb1");
        chosen.diskUUID = QStringLiteral("AB12");
        VolumeObj other = chosen;
        other.volumeName = name;
        other.volumePath = other.listedDeviceNode = node;
        other.diskUUID = uuid;
        QTEST(chosen.isSameVolume(other), "same");
        // The Disk tools list keeps the kernel name; it names the same node.
        VolumeObj tools = other;
        tools.listing = VolumeObj::Listing::DiskTools;
        // With the listed node cleared, volumePath is all that is left to identify the device.
        tools.listedDeviceNode.clear();
        // Dropping the five characters of /dev/ turns /dev/sdb1 into sdb1.
        tools.volumePath = node.mid(5);
        QTEST(chosen.isSameVolume(tools), "same");
    }

    void oneSnapshotDescribesEveryDevice()
    {
        // A disk utility that answers "info -plist -all" is asked once for a
        // whole listing; one that does not is asked per device.
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("diskutil"));
        const QString log = dir.filePath(QStringLiteral("calls"));
        QFile f(tool);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script appends its arguments to the log as one line, so a second call would show as
        // a second line. The quoted EOF keeps the shell from expanding anything in the property
        // list.
        f.write(
            "#!/bin/sh\necho \"$*\" >>'" + QFile::encodeName(log)
            + "'\n"
              "cat <<'EOF'\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>AllDescriptions</key><array>"
              "<dict><key>DeviceIdentifier</key><string>sdb1</string><key>DeviceNode</key><string>/dev/sdb1</string>"
              "<key>VolumeName</key><string>USB</string><key>MediaName</key><string>SanDisk Ultra</string></dict>"
              "<dict><key>DeviceIdentifier</key><string>sdc1</string><key>DeviceNode</key><string>/dev/sdc1</string>"
              "<key>VolumeName</key><string>USB</string></dict>"
              "</array></dict></plist>\nEOF\n");
        // The file must be closed before it runs: the text has to be written out, and Linux
        // refuses to execute a file that is still open for writing.
        f.close();
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        platform::setDiskUtilityPath(tool);
        DeviceSnapshot snapshot(CommandRunner::volumeEnumeration());
        const std::optional<DeviceDescription> b = snapshot.describe(QStringLiteral("sdb1"));
        // The first lookup used the bare identifier and this one the device node; both have to
        // find their entry in the same answer.
        const std::optional<DeviceDescription> c = snapshot.describe(QStringLiteral("/dev/sdc1"));
        QVERIFY(b && c);
        QCOMPARE(b->MediaName, QStringLiteral("SanDisk Ultra"));
        QCOMPARE(c->DeviceNode, QStringLiteral("/dev/sdc1"));
        // A device missing from a complete answer is simply unknown. It must not cause a request
        // of its own, which the log check below would reveal.
        QVERIFY(!snapshot.describe(QStringLiteral("sdd1")));
        QFile calls(log);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QCOMPARE(calls.readAll(), QByteArray("info -plist -all\n"));
        // The script is deleted with its directory at the end of this function, so later tests
        // need the shared fake utility back.
        platform::setDiskUtilityPath(fakeDiskUtility());
    }

    void mountTableAndFstabFacts()
    {
        // The options before the dash belong to the mount and those at the end to the file system.
        // The second entry is read-only by the former; the third says rw there and ro at the end,
        // and either is enough.
        const QList<platform::MountEntry> t = platform::parseMountInfo(
            "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
            "29 28 7:1 / /media/u/CD ro,nosuid - iso9660 /dev/loop1 ro\n"
            "30 28 7:2 / /media/u/Stick rw - vfat /dev/loop2 ro,fmask=0022\n");
        QCOMPARE(t.size(), 3);
        QVERIFY(!t[0].readOnly);
        QVERIFY(t[1].readOnly);
        QVERIFY(t[2].readOnly); // the file system itself went read-only
        // The comment line is skipped, \040 is decoded to a blank, and the swap entry is dropped
        // because none is not a path.
        QCOMPARE(
            platform::parseFstabMountPoints("# c\nUUID=1 / ext4 defaults 0 1\n/dev/sdb1 /srv/My\\040Data ext4 rw 0 2\n"
                                            "/dev/sdc none swap sw 0 0\n"),
            (QStringList{QStringLiteral("/"), QStringLiteral("/srv/My Data")}));
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("squashfs")));
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("overlay")));
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("nfs4")));
        QVERIFY(WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("ext4")));
        // A block device served through FUSE is accepted, so the refusal of nfs4 and overlay must
        // not extend to names that merely begin with fuse.
        QVERIFY(WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("fuseblk")));
    }

    void mountedScanOffersTheSystemVolume()
    {
        // "/" is on a device on every machine the tests run on.
        const VolumeObjList list = WipeDiskVolumeScan::scanMountedVolumes();
        QVERIFY(!list.isEmpty());
        // The reference points into the list, which stays alive to the end of the function. The
        // system volume is expected in first place, not merely somewhere in the list.
        const VolumeObj &first = *list.first();
        QCOMPARE(first.volumeMountPoint, QStringLiteral("/"));
        QVERIFY(first.isSystemVolume);
        QVERIFY(first.deviceNode().startsWith(QLatin1String("/dev/")));
        QVERIFY(first.volumeTotalSizeNum > 0);
        QVERIFY(!first.volumeName.isEmpty() && first.volumeName != QLatin1String("Untitled"));
    }

    void watcherStopsCleanly()
    {
        // A watcher thread blocked in poll() must end with its object: each
        // watcher adds one thread of this process, and that thread is gone
        // once the watcher is.
        const auto threads = [] {
            // On Linux this directory holds one entry per thread of the process, named by thread
            // id. Comparing sets of ids instead of counts shows whether it is the watcher's own
            // thread that ended.
            const QStringList ids =
                QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return QSet<QString>(ids.begin(), ids.end());
        };
        // Repeating this shows that a watcher can be created again after an earlier one has ended.
        for (int i = 0; i < 3; ++i) {
            const QSet<QString> before = threads();
            QSet<QString> added;
            {
                // The inner scope destroys the watcher before the check that its thread is gone.
                WatchMountUnmount w;
                added = threads() - before;
                // The thread has to exist as soon as the constructor returns, since nothing waits
                // for it here.
                QCOMPARE(added.size(), 1);
            }
            // A joined thread may still be listed for a moment while the
            // kernel reaps it.
            QTRY_VERIFY((threads() & added).isEmpty());
        }
    }
};

// QCoreApplication is enough, as the tests need an event loop but no windows. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
DRAVONI_TEST_MAIN(TestVolumes, QCoreApplication)
#include "tst_volumes.moc"
