// The rules of the disk wipes that need no device: the sampler's percentage,
// the texts, the reformat's arguments, the leftover items and the search for
// a reformatted volume with its retries.
#include "TestSupport.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/FreeSpaceSampler.h"
#include "core/diskwipe/ReformatPlan.h"
#include "core/diskwipe/VolumeRefind.h"
#include "core/diskwipe/WipeEndPage.h"
#include "core/diskwipe/WipeRunProgress.h"
#include "core/dispatch/Timing.h"
#include "core/jobs/ElapsedText.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

using namespace diskwipe;

class TestWipeRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. refindCancelled() raises the scale to 1 for its own call
    // and puts it back to 0, so the other tests can count on 0 here.
    void initTestCase() { Timing::setScale(0); }

    void percent_data()
    {
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<double>("percent");
        QTest::newRow("nothing written yet") << qint64(1000) << qint64(1000) << 0.0;
        // The share filled is (base - now) / base: (1000 - 250) / 1000 gives 75 %.
        QTest::newRow("a quarter left") << qint64(1000) << qint64(250) << 75.0;
        QTest::newRow("full") << qint64(1000) << qint64(0) << 100.0;
        // A base of 0 would divide by zero. Nothing to fill counts as full, which lets a run on a
        // full volume end its progress at 100.
        QTest::newRow("no free space at all") << qint64(0) << qint64(0) << 100.0;
        // Space can be freed by others during a fill. The plain formula gives (1000 - 1500) / 1000
        // = -50 %, and the result is held at 0.
        QTest::newRow("more free than at the start") << qint64(1000) << qint64(1500) << 0.0;
        // Both values are beyond 32 bits, so a narrowing to int anywhere on the way would show up
        // here.
        QTest::newRow("against the total size") << qint64(64000000000) << qint64(16000000000) << 75.0;
    }
    void percent()
    {
        QFETCH(qint64, base);
        QFETCH(qint64, now);
        QFETCH(double, percent);
        // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at zero: the rows
        // expecting 0.0 need an exact 0.
        QCOMPARE(FreeSpaceSampler::percent(base, now), percent);
    }

    // With nothing to fill the sampler reports 100 % once and then stops,
    // where (Base - Now) / Base would not be a number.
    void samplerStopsAtFull()
    {
        // The sampler is given a descriptor, not a path, so this one has to stay open until the
        // last sample that uses it.
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        FreeSpaceSampler s(fd, 0, true);
        QCOMPARE(s.sample(), std::optional<double>(100.0));
        QVERIFY(s.stopped());
        QVERIFY(!s.sample().has_value());
        // Against a base larger than anything free, a sample is below 100 and
        // the sampler goes on.
        FreeSpaceSampler going(fd, std::numeric_limits<qint64>::max() / 2, true);
        // With 100 GB free, a base of about 4.6e18 gives roughly 99.999998 %, which a double still
        // tells apart from 100. The check needs some free space on the root file system.
        const std::optional<double> p = going.sample();
        QVERIFY(p && *p > 0 && *p < 100);
        QVERIFY(!going.stopped());
        ::close(fd);
        // An unreadable file system gives no sample and does not stop it.
        FreeSpaceSampler broken(-1, 1000, true);
        // A failed reading is an empty optional rather than 0 or 100, so it cannot be taken for
        // progress or for a full volume.
        QVERIFY(!broken.sample().has_value());
        QVERIFY(!broken.stopped());
    }

    void measureReserved()
    {
        // The flag of fillable() picks between all free blocks (300) and those a normal user may
        // take (250). The reserve is their difference, 300 - 250 = 50; the total plays no part in
        // these results.
        FreeSpaceMeasure m;
        m.total = 1000;
        m.allFree = 300;
        m.userFree = 250;
        QCOMPARE(m.fillable(true), qint64(300));
        QCOMPARE(m.fillable(false), qint64(250));
        QCOMPARE(m.reserved(), qint64(50));
    }

    void texts()
    {
        QCOMPARE(ElapsedText::of(1), QStringLiteral("0:00:01"));
        QCOMPARE(ElapsedText::of(3665), QStringLiteral("1:01:05"));
        QCOMPARE(ElapsedText::of(36000), QStringLiteral("10:00:00"));
        QCOMPARE(DiskWipeTexts::failureReason(FreeSpaceOutcome::Completed), QString());
        QCOMPARE(DiskWipeTexts::failureReason(FreeSpaceOutcome::Cancelled), QStringLiteral("该操作被用户取消。"));
        QCOMPARE(DiskWipeTexts::failureReason(FreeSpaceOutcome::FolderUnavailable),
                 QStringLiteral("硬盘驱动器已被占用或为只读，关闭其他程序或删除只读属性以重试。"));
        QVERIFY(DiskWipeTexts::unreachedNote(0, false).isEmpty());
        QVERIFY(DiskWipeTexts::unreachedNote(5000000, false).contains(QStringLiteral("5.00 MB")));
        QVERIFY(DiskWipeTexts::unreachedNote(5000000, true).contains(QStringLiteral("5.00 MB")));
    }

    // The whole run's progress over its passes and the read-back of the
    // last: it moves with the bytes written and read, never falls (not when
    // a pass begins, not when a pass writes past what was measured), stays
    // short of 1 until the last pass is done, and does not stand still while
    // the last pass is read back.
    void runProgressOverPasses()
    {
        struct Step {
            FreeSpaceProgress pass; // pass, passes, percent, done, passBytes, written, verify, verifying, verified
            qint64 elapsedMs;
            double fraction;
        };
        const qint64 F = 1000;
        // Three passes of 1,000 bytes and the read-back of the last: 4,000 in all.
        const QList<Step> steps{
            {{1, 3, 0.0, false, F, 0, true, false, 0}, 0, 0.0},
            {{1, 3, 30.0, false, F, 400, true, false, 0}, 5000, 0.1},
            {{1, 3, 45.0, false, F, 1300, true, false, 0}, 6000, 0.25}, // past what was measured: the pass's share
            {{1, 3, 100.0, true, F, 1300, true, false, 0}, 7000, 0.25},
            {{2, 3, 0.0, false, F, 0, true, false, 0}, 7500, 0.25}, // the next pass starts where the last ended
            {{2, 3, 50.0, false, F, 500, true, false, 0}, 9000, 0.375},
            {{3, 3, 100.0, false, F, 1000, true, false, 0}, 12000, 0.75},
            {{3, 3, 100.0, false, F, 1000, true, true, 500}, 13000, 0.875}, // reading back moves the bar
            {{3, 3, 100.0, false, F, 1000, true, true, 1000}, 14000, 0.9999},
            {{3, 3, 100.0, true, F, 1000, true, false, 1000}, 14500, 1.0},
        };
        WipeRunTracker tracker;
        double last = 0;
        for (const Step &s : steps) {
            const RunProgress p = tracker.update(s.pass, s.elapsedMs);
            QVERIFY2(qAbs(p.fraction - s.fraction) < 1e-9, qPrintable(QString::number(p.fraction)));
            QVERIFY(p.fraction >= last);
            QVERIFY(p.fraction < 1.0 || (s.pass.passDone && s.pass.pass == s.pass.passes));
            QCOMPARE(p.pass, s.pass.pass);
            QCOMPARE(p.passes, 3);
            QCOMPARE(p.verifying, s.pass.verifying);
            QCOMPARE(p.bytesTotal, 4 * F);
            last = p.fraction;
        }
        // Without the read-back the passes are the whole run.
        WipeRunTracker unread;
        QCOMPARE(unread.update({1, 2, 10.0, false, F, 500, false, false, 0}, 1000).fraction, 0.25);
        QCOMPARE(unread.last().bytesTotal, 2 * F);
    }

    void reformat_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<bool>("fromEmpty");
        // Must be the same device that reformat() passes to forVolume(), since it is part of the
        // expected arguments.
        const QString dev = QStringLiteral("/dev/sdb1");
        QTest::newRow("FAT32 Photos") << "vfat"
                                      << "Photos" << QStringList{"reformat", dev} << "Photos" << true;
        // The plain reformat names just the device, so the quote never enters the arguments; the
        // name is kept for finding the volume afterwards.
        QTest::newRow("ext4 with a quote") << "ext4"
                                           << "Bob's" << QStringList{"reformat", dev} << "Bob's" << true;
        QTest::newRow("exFAT Untitled") << "exfat"
                                        << "Untitled" << QStringList{"eraseVolume", "ExFAT", "NEWExFAT", dev}
                                        << "NEWExFAT" << true;
        QTest::newRow("ExFAT Untitled") << "ExFAT"
                                        << "Untitled" << QStringList{"eraseVolume", "ExFAT", "NEWExFAT", dev}
                                        << "NEWExFAT" << true;
        QTest::newRow("exFAT named otherwise") << "exfat"
                                               << "untitled" << QStringList{"reformat", dev} << "untitled" << true;
        // NTFS is replaced by FAT32 under a new name, so the later search must look for "NEW" and
        // not for "Data".
        QTest::newRow("ntfs") << "ntfs"
                              << "Data" << QStringList{"eraseVolume", "MS-DOS FAT32", "NEW", dev} << "NEW" << false;
        QTest::newRow("Windows_NTFS") << "Windows_NTFS"
                                      << "C" << QStringList{"eraseVolume", "MS-DOS FAT32", "NEW", dev} << "NEW"
                                      << false;
        // Only the two exact spellings choose the NTFS way.
        QTest::newRow("Ntfs") << "Ntfs"
                              << "D" << QStringList{"reformat", dev} << "D" << true;
    }
    void reformat()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(QString, nameAfter);
        QFETCH(bool, fromEmpty);
        const ReformatPlan p = ReformatPlan::forVolume(type, name, QStringLiteral("/dev/sdb1"));
        QCOMPARE(p.arguments, arguments);
        QCOMPARE(p.nameAfter, nameAfter);
        QCOMPARE(p.measureAgainstTotal, fromEmpty);
    }

    void leftovers()
    {
        // Names are raw bytes: "\xff\xfe-bytes" is not valid UTF-8 and would not survive a round
        // trip through QString.
        const QList<QByteArray> entries = {".",
                                           "..",
                                           ".Trashes",
                                           "lost+found",
                                           "photo.jpg",
                                           ".fseventsd",
                                           "\xff\xfe-bytes",
                                           ".Spotlight-V100",
                                           ".TemporaryItems",
                                           "Folder"};
        // The file system's and desktop's own items are dropped, and the rest keep their order and
        // exact bytes.
        QCOMPARE(ReformatPlan::leftoverItems(entries), (QList<QByteArray>{"photo.jpg", "\xff\xfe-bytes", "Folder"}));
        QVERIFY(ReformatPlan::leftoverItems({"lost+found", ".Trashes"}).isEmpty());
    }

    // The volume is found again on its own device only: by its object path
    // (or device node) carrying a file system other than the one before,
    // mounted by whoever did it or by the refind, and opened only from a
    // mount of that device.
    void refind_data()
    {
        QTest::addColumn<QString>("uuidAfter");      // the file system the service shows on the device at last
        QTest::addColumn<QString>("deviceAfter");    // its node then (a device renamed keeps its object path)
        QTest::addColumn<QStringList>("mountedAt");  // where the service shows it mounted
        QTest::addColumn<QStringList>("fromDevice"); // which of those are mounts of the device itself
        QTest::addColumn<bool>("mountWorks");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<bool>("mountedHere");
        const QStringList none;
        const QString mp = QStringLiteral("/media/t/Photos");
        QTest::newRow("mounted again by the reformat") << "NEW"
                                                       << "/dev/sdx1" << QStringList{mp} << QStringList{mp} << true
                                                       << int(VolumeRefind::Outcome::Found) << mp.toUtf8() << false;
        QTest::newRow("not mounted: mounted through the service")
            << "NEW"
            << "/dev/sdx1" << none << none << true << int(VolumeRefind::Outcome::Found) << QByteArray("/media/t/NEW")
            << true;
        QTest::newRow("mounted twice, the first place is another device's now")
            << "NEW"
            << "/dev/sdx1" << QStringList{mp, QStringLiteral("/srv/p")} << QStringList{QStringLiteral("/srv/p")} << true
            << int(VolumeRefind::Outcome::Found) << QByteArray("/srv/p") << false;
        QTest::newRow("the old file system is still there")
            << "OLD"
            << "/dev/sdx1" << QStringList{mp} << QStringList{mp} << true << int(VolumeRefind::Outcome::NoNewFileSystem)
            << QByteArray() << false;
        QTest::newRow("no file system at all") << ""
                                               << "/dev/sdx1" << none << none << true
                                               << int(VolumeRefind::Outcome::NoNewFileSystem) << QByteArray() << false;
        QTest::newRow("the new file system cannot be mounted")
            << "NEW"
            << "/dev/sdx1" << none << none << false << int(VolumeRefind::Outcome::NotMounted) << QByteArray() << false;
        QTest::newRow("mounted, but not from this device, and no mount of it opens")
            << "NEW"
            << "/dev/sdx1" << QStringList{mp} << none << true << int(VolumeRefind::Outcome::Unreadable) << QByteArray()
            << true;
        QTest::newRow("the device came back under another node")
            << "NEW"
            << "/dev/sdy1" << QStringList{mp} << QStringList{mp} << true << int(VolumeRefind::Outcome::Found)
            << mp.toUtf8() << false;
    }
    void refind()
    {
        QFETCH(QString, uuidAfter);
        QFETCH(QString, deviceAfter);
        QFETCH(QStringList, mountedAt);
        QFETCH(QStringList, fromDevice);
        QFETCH(bool, mountWorks);
        QFETCH(int, outcome);
        QFETCH(QByteArray, mountPoint);
        QFETCH(bool, mountedHere);

        // What the service shows while the wait runs: the device without a
        // file system while udev probes it, then as the reformat left it. A
        // look-alike on another device carries the name and the mount folder.
        platform::DiskSnapshot probing;
        platform::BlockDevice dev;
        dev.objectPath = QStringLiteral("/block/sdx1");
        dev.device = QStringLiteral("/dev/sdx1");
        probing.blocks << dev;
        platform::DiskSnapshot after = probing;
        platform::BlockDevice &b = after.blocks.first();
        b.device = deviceAfter;
        b.hasFileSystem = !uuidAfter.isEmpty();
        b.uuid = uuidAfter;
        b.label = QStringLiteral("Photos");
        b.mountPoints = mountedAt;
        platform::BlockDevice twin = b;
        twin.objectPath = QStringLiteral("/block/sdz1");
        twin.device = QStringLiteral("/dev/sdz1");
        twin.uuid = QStringLiteral("TWIN");
        after.blocks << twin;

        VolumeRefind::Seams seams;
        int looks = 0;
        seams.waitFor = [&](const platform::Disks::Condition &holds, int timeoutMs, const std::function<bool()> &) {
            [&] { QCOMPARE(timeoutMs, VolumeRefind::kWaitMs); }();
            for (const platform::DiskSnapshot &s : {probing, after}) {
                ++looks;
                if (holds(s))
                    return std::optional<platform::DiskSnapshot>(s);
            }
            return std::optional<platform::DiskSnapshot>();
        };
        QStringList mounted;
        seams.mount = [&](const platform::BlockDevice &block, QString *at, QString *error) {
            mounted << block.device;
            if (!mountWorks) {
                *error = QStringLiteral("Not authorized");
                return false;
            }
            *at = QStringLiteral("/media/t/") + block.uuid;
            fromDevice << *at;
            return true;
        };
        seams.listEntries = [&](const QByteArray &at, const QString &device) -> std::optional<QList<QByteArray>> {
            if (device != deviceAfter || !fromDevice.contains(QString::fromUtf8(at))
                || (outcome == int(VolumeRefind::Outcome::Unreadable)))
                return std::nullopt;
            return QList<QByteArray>{"left.txt"};
        };
        VolumeRefind::Request request{QStringLiteral("/dev/sdx1"), QStringLiteral("/block/sdx1"),
                                      QStringLiteral("old")};
        const VolumeRefind::Result r = VolumeRefind::find(request, seams, CancelToken());
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(r.mountPoint, mountPoint);
        QCOMPARE(r.mountedHere, mountedHere);
        // Never the look-alike, never mounted when it was mounted already.
        QVERIFY(!mounted.contains(QStringLiteral("/dev/sdz1")));
        QCOMPARE(mounted.isEmpty(), mountedAt.isEmpty() ? uuidAfter != QLatin1String("NEW") : !mountedHere);
        if (r.outcome == VolumeRefind::Outcome::Found)
            QCOMPARE(r.entries, QList<QByteArray>{"left.txt"});
        if (r.outcome == VolumeRefind::Outcome::NotMounted)
            QCOMPARE(r.reason, QStringLiteral("Not authorized"));
        QVERIFY(looks >= 2 || r.outcome == VolumeRefind::Outcome::NoNewFileSystem);
    }

    // The end page says what a run did: done only with nothing left to say;
    // a caveat or space out of reach is the warning state, never a success
    // message above it and never the red failure.
    void endPages_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("unreachedNote");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        const QString inodes = DiskWipeTexts::oldInodesNote();
        const QString reserved = DiskWipeTexts::unreachedNote(25170000, false);
        QTest::newRow("free space, all of it") << int(WipeMode::FreeSpace) << int(WipeDiskOutcome::Succeeded) << ""
                                               << int(EndState::Done) << DiskWipeTexts::freeSpaceDone();
        QTest::newRow("whole volume, FAT") << int(WipeMode::WholeVolume) << int(WipeDiskOutcome::Succeeded) << ""
                                           << int(EndState::Done) << DiskWipeTexts::wholeVolumeDone();
        QTest::newRow("whole volume, ext4: old inodes") << int(WipeMode::WholeVolume) << int(WipeDiskOutcome::Succeeded)
                                                        << inodes << int(EndState::Warning) << inodes;
        QTest::newRow("free space, reserved blocks")
            << int(WipeMode::FreeSpace) << int(WipeDiskOutcome::Incomplete) << "" << int(EndState::Warning) << reserved;
        QTest::newRow("failed") << int(WipeMode::FreeSpace) << int(WipeDiskOutcome::Failed) << ""
                                << int(EndState::Failed) << "why";
        QTest::newRow("cancelled after the reformat")
            << int(WipeMode::WholeVolume) << int(WipeDiskOutcome::Cancelled) << "" << int(EndState::Cancelled)
            << DiskWipeTexts::cancelledNote(true);
    }
    void endPages()
    {
        QFETCH(int, mode);
        QFETCH(int, outcome);
        QFETCH(QString, unreachedNote);
        QFETCH(int, state);
        WipeDiskReport r;
        r.mode = WipeMode(mode);
        r.outcome = WipeDiskOutcome(outcome);
        r.unreachedNote = unreachedNote;
        r.reformatted = r.mode == WipeMode::WholeVolume;
        r.failureReason = r.outcome == WipeDiskOutcome::Incomplete ? DiskWipeTexts::unreachedNote(25170000, false)
                                                                   : QStringLiteral("why");
        const EndPage page = endPageOf(r);
        QCOMPARE(int(page.state), state);
        QTEST(page.message, "message");
        if (page.state == EndState::Warning)
            QVERIFY(!page.message.contains(QStringLiteral("成功")) && !page.title.contains(QStringLiteral("失败")));
    }

    void refindCancelled()
    {
        // The wait is stopped by a cancel; nothing is mounted.
        CancelToken cancel;
        VolumeRefind::Seams seams;
        bool asked = false;
        seams.waitFor = [&](const platform::Disks::Condition &, int, const std::function<bool()> &stop) {
            cancel.cancel();
            asked = stop();
            return std::optional<platform::DiskSnapshot>();
        };
        bool mounted = false;
        seams.mount = [&](const platform::BlockDevice &, QString *, QString *) { return mounted = true; };
        seams.listEntries = [](const QByteArray &, const QString &) { return std::optional<QList<QByteArray>>(); };
        const VolumeRefind::Result r = VolumeRefind::find({QStringLiteral("/dev/sdx1"), {}, {}}, seams, cancel);
        QCOMPARE(int(r.outcome), int(VolumeRefind::Outcome::Cancelled));
        QVERIFY(asked);
        QVERIFY(!mounted);
    }
};

DRAVONI_TEST_MAIN(TestWipeRules, QCoreApplication)
#include "tst_wiperules.moc"
