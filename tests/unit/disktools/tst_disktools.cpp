// The Disk tools' rules and workflow over a fake disk utility.
#include "TestSupport.h"

#include <QFileInfo>

#include "core/disktools/DiskToolsRules.h"
#include "core/disktools/DiskToolsWorkflow.h"
#include "core/dispatch/Timing.h"
#include "core/volumes/VolumeManager.h"
#include "platform/Paths.h"
#include "platform/fakes/FakeDisks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace disktools;

namespace {

// free < 0: not known.
VolumeObj vol(const QString &name, const QString &fs, const QString &mountPoint, bool ejectable, qint64 free = -1,
              const QString &id = QStringLiteral("disk2s1"))
{
    // Builds the volume that the tests act on. An empty fs stands for a volume without a file
    // system and an empty mountPoint for one that is not mounted, so a row picks its case through
    // the arguments alone.
    VolumeObj v;
    v.volumeName = name;
    v.fileSystem = fs;
    v.block.hasFileSystem = !fs.isEmpty();
    v.volumeMountPoint = mountPoint;
    v.bCanEject = ejectable;
    // A negative value leaves freeSize unset, which keeps "not known" apart from a true zero.
    // typeAndSizeTexts depends on this to get "—" where a stored 0 would read as a full volume.
    if (free >= 0)
        v.freeSize = free;
    // The size texts count in powers of ten, so 8000000000 bytes must read "8.00 GB".
    v.volumeTotalSizeNum = 8000000000;
    // Name and device come from the same id, so the default gives /dev/disk2s1, the path that
    // operations_data() expects in the tool's arguments. Change the default and those rows must
    // change with it.
    v.block.name = id;
    v.block.device = QStringLiteral("/dev/") + id;
    return v;
}

QString fake()
{
    // The path is joined from adjacent string literals at compile time, so the build must define
    // DRAVONI_SOURCE_DIR as a quoted string.
    return QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/disktools/fake-diskutil-ops");
}

} // namespace

// Lets a VolumeObj travel in a QVariant, which the "volume" column of buttons_data() and QFETCH
// need. The macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(VolumeObj)

class TestDiskTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // platform::setDisks() is handed the address of this member, so it has to live as long as the
    // tests run; a local in initTestCase() would leave a dangling pointer.
    platform::fakes::FakeDisks m_disks;
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    // Reads back what the fake tool was called with: one line for each call, its arguments parted
    // by the unit separator 0x1f. Blanks therefore stay inside an argument, and "MS-DOS FAT32"
    // comes back as one entry. A log that does not exist gives an empty list, which is how
    // nothingToActOn() sees that the tool was not started.
    QList<QStringList> calls() const
    {
        QList<QStringList> out;
        QFile f(logPath());
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                // The newline that ends the log leaves an empty last piece after the split ("a\n"
                // gives "a" and ""). Without this test it would count as one more call.
                if (!line.isEmpty())
                    out << QString::fromUtf8(line).split(QChar(0x1f));
            }
        }
        return out;
    }
    // Starts an operation and spins the event loop until its report arrives. A start that is
    // refused, or no end within ten seconds, gives a default-constructed report, so callers have
    // to check its fields. The operation must end after start() has returned: wait() counts only
    // signals that come while it waits.
    DiskToolReport runToEnd(DiskToolsWorkflow &w, const std::function<bool()> &start)
    {
        QSignalSpy done(&w, &DiskToolsWorkflow::operationFinished);
        if (!start())
            return {};
        if (!done.wait(10000))
            return {};
        // The spy is new for each run, so its first signal belongs to this run even when a test
        // uses the same workflow twice.
        return done.first().first().value<DiskToolReport>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once, before any test: from here on the workflow starts the fake script in place of
        // the real disk utility, and no test touches the machine's disks through it.
        platform::setDiskUtilityPath(fake());
        qputenv("FAKE_DISKUTIL_DIR", m_dir.path().toUtf8());
        // The one volume on the fake machine. realEnumerationThroughFake() needs it, as it expects
        // a list that is not empty.
        m_disks.current.blocks << platform::fakes::FakeDisks::volume(
            QStringLiteral("sdb1"), QStringLiteral("vfat"), QStringLiteral("KINGSTON"), QStringLiteral("AB-12"),
            8000000000, {QStringLiteral("/media/u/KINGSTON")});
        platform::setDisks(&m_disks);
        // The environment is how the tests talk to the script: a child process inherits it when it
        // starts, so a variable has to be set before the operation it is meant for.
        qputenv("FAKE_DISKUTIL_LOG", logPath().toUtf8());
    }
    void init()
    {
        // QtTest calls init() before each test function and again before each data row, so calls()
        // shows only what the current row started.
        QFile::remove(logPath());
        // A failed check returns from the test at once and skips any clean-up written after it.
        // Clearing the switches here keeps one row's forced failure or chunk count out of the
        // next.
        qunsetenv("FAKE_DISKUTIL_FAIL");
        qunsetenv("FAKE_FIRSTAID_CHUNKS");
        qunsetenv("FAKE_FIRSTAID_STATUS");
        // rescanThrottle() stretches the time, and a check that fails there would leave it
        // stretched for the tests that follow.
        Timing::setScale(1.0);
    }
    // The rescan throttle is process-wide: let an earlier test's run out.
    static void waitForThrottle() { QTest::qWait(1100); }

    void buttons_data()
    {
        QTest::addColumn<VolumeObj>("volume");
        QTest::addColumn<bool>("renameMode");
        // open, mount, firstAid, rename, format, eject, unmount shown
        QTest::addColumn<QList<bool>>("expected");
        // Mounted but not ejectable: the mount button and the eject button are both off, yet the
        // last value is true, because the label follows the mount state and not whether the button
        // can be used.
        QTest::newRow("internal, mounted") << vol("Data", "ext4", "/data", false, 1000) << false
                                           << QList<bool>{true, false, true, true, true, false, true};
        // Differs from the row above only in the mount point "/", and only format changes: the
        // running system must not be erased, while renaming and first aid stay open.
        QTest::newRow("system volume") << vol("System", "ext4", "/", false, 1000) << false
                                       << QList<bool>{true, false, true, true, false, false, true};
        // Mount is on although the volume is mounted, since the same button then serves to unmount
        // it, as the last value says.
        QTest::newRow("ejectable, mounted") << vol("STICK", "MS-DOS FAT32", "/media/u/STICK", true, 1000) << false
                                            << QList<bool>{true, true, true, true, true, true, true};
        // An unmounted file system can still be verified and repaired.
        QTest::newRow("ejectable, unmounted") << vol("STICK", "MS-DOS FAT32", "", true) << false
                                              << QList<bool>{false, true, true, false, false, true, false};
        // Without a mount point and without eject, first aid is the only thing left to do.
        QTest::newRow("internal, unmounted")
            << vol("Data", "ext4", "", false) << false << QList<bool>{false, false, true, false, false, false, false};
        // vol() sets hasFileSystem to false for an empty fs, so there is nothing to check and
        // first aid goes off; compare the ejectable, unmounted row, where it is on.
        QTest::newRow("no file system, unmounted")
            << vol("STICK", "", "", true) << false << QList<bool>{false, true, false, false, false, true, false};
        // While a name is being typed, the six actions are off, even for a volume that otherwise
        // has them all. The mount label still follows the mount state.
        QTest::newRow("rename mode") << vol("STICK", "ExFAT", "/media/u/STICK", true, 1000) << true
                                     << QList<bool>{false, false, false, false, false, false, true};
    }
    void buttons()
    {
        QFETCH(VolumeObj, volume);
        QFETCH(bool, renameMode);
        QFETCH(QList<bool>, expected);
        const ButtonStates s = buttonStates(volume, renameMode);
        // The order here must match the order named above the "expected" column. The values are
        // compared by position, so a swap would pass wherever both happen to be equal.
        const QList<bool> got{s.open, s.mount, s.firstAid, s.rename, s.format, s.eject, s.mountShowsUnmount};
        QCOMPARE(got, expected);
        // Save is tied to rename mode alone, so it is checked against the input and has no column
        // of its own.
        QCOMPARE(s.saveVisible, renameMode);
    }

    void typeAndSizeTexts()
    {
        QCOMPARE(typeText(QString()), QStringLiteral("未知格式"));
        // The literal text "(null)" counts as no type, just as an empty string does, so it does
        // not reach the user.
        QCOMPARE(typeText(QStringLiteral("(null)")), QStringLiteral("未知格式"));
        QCOMPARE(typeText(QStringLiteral("ext4")), QStringLiteral("ext4"));
        // 2500000000 bytes free give "2.50 GB". The line comes in two parts, free and rest, which
        // have to join without a gap or a doubled mark.
        VolumeObj v = vol("A", "ext4", "/a", false, 2500000000);
        QCOMPARE(sizeLineFree(v) + sizeLineRest(v), QStringLiteral("2.50 GB 可用，共 8.00 GB"));
        // Not mounted, or another user's mount: not known, never "0 字节".
        v = vol("A", "ext4", "", false);
        QCOMPARE(sizeLineFree(v) + sizeLineRest(v), QStringLiteral("— 可用，共 8.00 GB"));
    }

    void renameRule_data()
    {
        // A QVariant has a state that a plain QString lacks: an invalid one says the field was not
        // touched, while one holding an empty string says the user cleared it.
        QTest::addColumn<QVariant>("typed"); // invalid: never typed
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QVariant>("expected"); // invalid: no rename
        QTest::newRow("unchanged") << QVariant() << "ext4" << QVariant();
        // This variant is valid although its string is null, so renameRule() has to ask isValid();
        // isNull() would turn this row into the one above it.
        QTest::newRow("emptied") << QVariant(QString()) << "ext4" << QVariant();
        QTest::newRow("single blank") << QVariant(QStringLiteral(" ")) << "ext4" << QVariant();
        // Fourteen letters, a to n, are cut to the eleven that a FAT label holds and put in
        // capitals, so the name ends at K.
        QTest::newRow("fat32, 14 lower-case")
            << QVariant(QStringLiteral("abcdefghijklmn")) << "FAT32" << QVariant(QStringLiteral("ABCDEFGHIJK"));
        // The blank counts as a character: "HOLIDAY" is seven, the blank the eighth, and "PHO"
        // fills the rest of the eleven. The longer type name must bring the same rule as "FAT32".
        QTest::newRow("as the disk utility names FAT")
            << QVariant(QStringLiteral("holiday photos")) << "MS-DOS FAT32" << QVariant(QStringLiteral("HOLIDAY PHO"));
        QTest::newRow("ext4 keeps case and length") << QVariant(QStringLiteral("Holiday Photos 2026")) << "ext4"
                                                    << QVariant(QStringLiteral("Holiday Photos 2026"));
    }
    void renameRule()
    {
        QFETCH(QVariant, typed);
        QFETCH(QString, fs);
        QFETCH(QVariant, expected);
        const std::optional<QString> in = typed.isValid() ? std::optional<QString>(typed.toString()) : std::nullopt;
        const std::optional<QString> got = renameTarget(in, fs);
        // Whether there is a rename at all is settled first, so a wrong "no rename" fails here and
        // is not passed over by the test below that guards the dereference.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected.toString());
    }

    void formatRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        // Unlike a rename, where an empty name means leave it alone, a format has to give the new
        // volume some name, so empty and blank input both fall back to "NEW".
        QTest::newRow("empty") << ""
                               << "ExFAT"
                               << "NEW";
        QTest::newRow("blank") << " "
                               << "ExFAT"
                               << "NEW";
        // Fifteen letters, a to o, become the first eleven in capitals.
        QTest::newRow("fat32, 15 lower-case") << "abcdefghijklmno"
                                              << "MS-DOS FAT32"
                                              << "ABCDEFGHIJK";
        QTest::newRow("empty fat32") << ""
                                     << "MS-DOS FAT32"
                                     << "NEW";
        // Only FAT names are cut and put in capitals; here the case and the blank stay.
        QTest::newRow("exfat keeps") << "My Stick"
                                     << "ExFAT"
                                     << "My Stick";
    }
    void formatRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        QCOMPARE(formatName(typed, type), expected);
    }

    void typeChange()
    {
        // Both the short and the long name of NTFS have to be recognised, or the long one would
        // slip through as a type that can be changed.
        QVERIFY(!canChangeType(QStringLiteral("NTFS")));
        QVERIFY(!canChangeType(QStringLiteral("Windows NT File System (NTFS)")));
        QVERIFY(canChangeType(QStringLiteral("ExFAT")));
        QVERIFY(canChangeType(QStringLiteral("ext4")));
    }

    // The format dialog offers only what this machine can make and mount,
    // with names a user reads; never the Mac-only types it cannot make.
    void formatOffer()
    {
        // Kept until the end of the test, where its size shows that the machine's own offer has
        // come back.
        const QList<platform::FormatChoice> offer = formatChoices();
        QStringList types;
        for (const platform::FormatChoice &c : offer) {
            types << c.type;
            QVERIFY(!c.label.isEmpty());
            // Looking up the label by type must lead back to the label in the list, so the dialog
            // and other texts name a format alike.
            QCOMPARE(formatLabel(c.type), c.label);
        }
        QVERIFY(!types.contains(QStringLiteral("Journaled HFS+")));
        QVERIFY(!types.contains(QStringLiteral("APFS")));
        // ext4 is made by e2fsprogs and mounted by every Linux kernel.
        QVERIFY2(types.contains(QStringLiteral("ext4")), qPrintable(types.join(QLatin1Char(','))));
        // What is expected follows the machine: btrfs must be offered exactly when its mkfs
        // program is in one of the two directories, so the test holds with or without it.
        QCOMPARE(types.contains(QStringLiteral("btrfs")), QFileInfo::exists(QStringLiteral("/usr/sbin/mkfs.btrfs"))
                                                              || QFileInfo::exists(QStringLiteral("/sbin/mkfs.btrfs")));
        // A type outside the offer keeps its own name.
        QCOMPARE(formatLabel(QStringLiteral("xfs")), QStringLiteral("xfs"));
        // Tests may fix the offer; an empty list gives the machine's back.
        setFormatChoices({{QStringLiteral("ExFAT"), QStringLiteral("exFAT")}});
        QCOMPARE(formatChoices().size(), 1);
        // The fixed offer lasts beyond this call, so leaving it in place would change what later
        // callers of formatChoices() get.
        setFormatChoices({});
        QCOMPARE(formatChoices().size(), offer.size());
    }

    void firstAidRules()
    {
        // Chunks are counted from 1 and the list from 0, so bar[i] holds the progress after chunk
        // i + 1.
        QList<int> bar;
        for (int chunk = 1; chunk <= 30; ++chunk)
            bar << firstAidProgress(chunk);
        QCOMPARE(bar.mid(0, 4), (QList<int>{5, 10, 15, 20}));
        // Chunk 19 gives 19 * 5 = 95. The next step would give 100 and say the work is done while
        // the tool still runs, so the bar stops at 99.
        QCOMPARE(bar[18], 95);
        for (int i = 19; i < 30; ++i)
            QCOMPARE(bar[i], 99); // from the 20th chunk until the tool ends
        // Only one newline is taken off the end: the second is a blank line the tool meant, and it
        // stays.
        QCOMPARE(firstAidRow(QStringLiteral("a\n\n")), QStringLiteral("a\n"));
        QCOMPARE(firstAidRow(QStringLiteral("a\n")), QStringLiteral("a"));
        QCOMPARE(firstAidRow(QStringLiteral("a")), QStringLiteral("a"));
        // The height is raised where it falls between steps: 12 becomes 20, 31 and 35 become 36,
        // while 30 and 48 stay. In none of these cases is the row lower than the height passed in.
        QCOMPARE(firstAidRowHeight(12), 20);
        QCOMPARE(firstAidRowHeight(31), 36);
        QCOMPARE(firstAidRowHeight(35), 36);
        QCOMPARE(firstAidRowHeight(30), 30);
        QCOMPARE(firstAidRowHeight(48), 48);
    }

    void firstAidLinesInChinese_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start check") << "Started file system verification on sdb1 (Photos)"
                                     << "开始检查“Photos”（sdb1）的文件系统";
        // The name holds brackets and a "%1" of its own. It must be read up to the last bracket,
        // not the first closing one, and must not be taken for a placeholder when the Chinese
        // sentence is filled in.
        QTest::newRow("start repair, name with brackets and %1")
            << "Started file system repair on loop3p1 (My (old) %1 disk)"
            << "开始修复“My (old) %1 disk”（loop3p1）的文件系统";
        QTest::newRow("checking") << "Checking file system (ext4)"
                                  << "正在检查文件系统（ext4）";
        QTest::newRow("repairing") << "Repairing file system (FAT32)"
                                   << "正在修复文件系统（FAT32）";
        QTest::newRow("ok") << "The volume Photos appears to be OK"
                            << "卷“Photos”未发现问题";
        QTest::newRow("corrupt") << "The volume Photos was found corrupt and needs to be repaired"
                                 << "卷“Photos”已损坏，需要修复";
        QTest::newRow("repaired") << "The volume Photos was repaired successfully"
                                  << "卷“Photos”已修复";
        QTest::newRow("not repaired") << "The volume Photos could not be repaired"
                                      << "卷“Photos”无法修复";
        QTest::newRow("unmount") << "Unmounting disk"
                                 << "正在卸载磁盘";
        QTest::newRow("remount") << "Remounting disk"
                                 << "正在重新装载磁盘";
        QTest::newRow("in use") << "File system repair could not start: the volume is in use"
                                << "无法开始修复：卷正在被使用";
        QTest::newRow("no checker") << "File system verification is not available for exFAT volumes"
                                    << "本机不能检查 exFAT 卷";
        // "no file system" stands where a type name would, but it gets a sentence of its own; put
        // into the usual one it would read as the name of a format.
        QTest::newRow("no file system") << "File system repair is not available for no file system volumes"
                                        << "卷上没有文件系统，不能修复";
        // The reason comes from UDisks2 as it was given.
        QTest::newRow("failed") << "File system verification failed: Error checking filesystem: busy"
                                << "检查失败：Error checking filesystem: busy";
        QTest::newRow("finished") << "Finished file system repair on sdb1 (Photos)"
                                  << "“Photos”（sdb1）的文件系统修复已结束";
        QTest::newRow("unknown line stays") << "e2fsck 1.47.0"
                                            << "e2fsck 1.47.0";
        QTest::newRow("a volume without a label") << "The volume Untitled appears to be OK"
                                                  << "卷“未命名”未发现问题";
    }

    void firstAidLinesInChinese()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        // The newline added here is the one firstAidRow() drops, which is why the "shown" column
        // has none.
        QCOMPARE(firstAidRow(line + QLatin1Char('\n')), shown);
        // Two lines in one chunk are each said in Chinese.
        QCOMPARE(firstAidRow(QStringLiteral("Unmounting disk\n") + line + QLatin1Char('\n')),
                 QStringLiteral("正在卸载磁盘\n") + shown);
    }

    // A refusal or failure of the disk utility reaches the notice in Chinese;
    // the reason UDisks2 gave stays inside it as given.
    void toolErrorsInChinese_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("type cannot be made") << "HFS+ volumes cannot be created on Linux; choose one of: ExFAT, ext4"
                                             << "本机不能创建 HFS+ 卷，可以选择：ExFAT, ext4";
        QTest::newRow("mkfs missing") << "NTFS file systems cannot be created: mkfs.ntfs is not installed"
                                      << "不能创建 NTFS 文件系统：没有安装 mkfs.ntfs";
        // The numbers and the format name are carried over from the message, not fixed in the
        // translation: 14 and 11 must turn up in the Chinese text.
        QTest::newRow("label too long") << "Could not erase sdb1: the name takes 14 bytes, FAT32 labels hold at most 11"
                                        << "无法格式化 sdb1：名称占 14 字节，FAT32 卷的名称最多 11 字节";
        QTest::newRow("busy") << "Another disk operation is running on sdb1; try again when it has ended"
                              << "sdb1 上正在进行另一项磁盘操作，请在它结束后重试";
        // This sentence also fits the looser form of the next row, which would take "sdb1 again"
        // for the device. The longer form has to be tried first.
        QTest::newRow("mount again before mount") << "Error: could not mount sdb1 again: Not authorized"
                                                  << "无法重新装载 sdb1：Not authorized";
        QTest::newRow("mount") << "Error: could not mount sdb1: Not authorized"
                               << "无法装载 sdb1：Not authorized";
        QTest::newRow("unmount volume") << "Volume Photos on sdb1 failed to unmount: target is busy"
                                        << "无法卸载 sdb1 上的卷“Photos”：target is busy";
        QTest::newRow("repair failed") << "Error: repair of sdb1 failed: fsck exited with 4"
                                       << "修复 sdb1 失败：fsck exited with 4";
        QTest::newRow("check failed") << "Error: verification of sdb1 failed: busy"
                                      << "检查 sdb1 失败：busy";
        // Two facts in one message: the rename was done and only the mount failed. The translation
        // must keep both, so the user does not rename again.
        QTest::newRow("renamed, not mounted")
            << "Volume on sdb1 was renamed to New but could not be mounted again: busy"
            << "sdb1 上的卷已重命名为“New”，但无法重新装载：busy";
        QTest::newRow("not started") << "the disk utility could not be started"
                                     << "无法启动磁盘工具";
        // Each line is translated on its own and the line break stays, so a message made of
        // several errors loses none of them.
        QTest::newRow("two lines") << "Error: could not unmount sdb1: busy\nCould not find disk: sdz"
                                   << "无法卸载 sdb1：busy\n找不到磁盘：sdz";
        QTest::newRow("the system's own text stays") << "org.freedesktop.UDisks2.Error.Failed: x"
                                                     << "org.freedesktop.UDisks2.Error.Failed: x";
    }

    void toolErrorsInChinese()
    {
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QCOMPARE(toolErrorText(error), shown);
    }

    // The notice after a failed format says the reason in Chinese.
    void reportTextSaysTheReasonInChinese()
    {
        // reportText() is static and works from the report alone, so a report filled in by hand is
        // enough and no tool has to run.
        DiskToolReport r;
        r.operation = DiskOperation::Format;
        r.volumeName = QStringLiteral("Photos");
        r.error = QStringLiteral("HFS+ volumes cannot be created on Linux; choose one of: ExFAT");
        QCOMPARE(DiskToolsWorkflow::reportText(r),
                 QStringLiteral("“Photos”未能格式化，卷未更改。\n本机不能创建 HFS+ 卷，可以选择：ExFAT"));
    }

    // Under the heading, a refusal says once what went wrong and what to do;
    // the service's raw words are not repeated there.
    void refusalsSayWhatToDo_data()
    {
        // The operation travels as an int, so the enum needs no metatype declaration;
        // refusalsSayWhatToDo() casts it back.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("not authorised to unmount")
            << int(DiskOperation::Unmount)
            << "Volume UI3USR on loop2 failed to unmount: Not authorized to perform operation"
            << "无法卸载“UI3USR”。\n需要管理员权限，请在提示时输入密码。";
        // The refusal is recognised by the D-Bus error name alone, as the rest of the message is
        // only "x". It must end in the same advice as the row above.
        QTest::newRow("polkit's own error name")
            << int(DiskOperation::Mount)
            << "Volume on sdb1 failed to mount: "
               "GDBus.Error:org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain: x"
            << "无法装载“UI3USR”。\n需要管理员权限，请在提示时输入密码。";
        QTest::newRow("busy") << int(DiskOperation::Unmount)
                              << "Volume UI3USR on sdb1 failed to unmount: target is busy"
                              << "无法卸载“UI3USR”。\n卷正在被使用，请关闭正在使用其中文件的程序后重试。";
        QTest::newRow("another operation")
            << int(DiskOperation::Eject) << "Another disk operation is running on sdb1; try again when it has ended"
            << "无法弹出“UI3USR”。\n该卷上正在进行另一项磁盘操作，请在它结束后重试。";
        QTest::newRow("gone") << int(DiskOperation::Mount) << "Could not find disk: /dev/sdb1"
                              << "无法装载“UI3USR”。\n找不到该卷，它可能已被移除。请重新插入后重试。";
        // The sentence around the reason is dropped, since the first line of the notice already
        // says that the rename failed; only the part after the colon is translated and shown.
        QTest::newRow("name too long: the reason alone")
            << int(DiskOperation::Rename)
            << "Volume on sdb1 cannot be renamed: the name takes 14 bytes, FAT32 labels hold at most 11"
            << "无法将“UI3USR”重命名为“X”，卷未更改。\n名称占 14 字节，FAT32 卷的名称最多 11 字节";
        // There is no advice for this reason, so it is shown untranslated and not hidden; only the
        // sentence in front of it goes.
        QTest::newRow("an unknown reason stays as it came")
            << int(DiskOperation::Mount) << "Volume on sdb1 failed to mount: wrong fs type"
            << "无法装载“UI3USR”。\nwrong fs type";
        // The two lines differ in wording but mean the same refusal, so the advice must appear
        // once and not once for each line.
        QTest::newRow("two lines saying one thing")
            << int(DiskOperation::Unmount)
            << "Volume UI3USR on sdb1 failed to unmount: Not authorized\nError: could not unmount sdb1: Not authorized"
            << "无法卸载“UI3USR”。\n需要管理员权限，请在提示时输入密码。";
    }
    void refusalsSayWhatToDo()
    {
        QFETCH(int, operation);
        QFETCH(QString, error);
        DiskToolReport r;
        r.operation = DiskOperation(operation);
        // The notice takes the volume's name from the report, not from the error text, so rows
        // whose message names no volume still show it.
        r.volumeName = QStringLiteral("UI3USR");
        r.newName = QStringLiteral("X");
        r.error = error;
        const QString text = DiskToolsWorkflow::reportText(r);
        QTEST(text, "text");
        // Counts the word for "cannot": it must stand once in the notice, which catches a
        // translated error repeated below the heading.
        QCOMPARE(text.count(QStringLiteral("无法")), 1);
    }

    // Verification says "验证" and what it found; repair says "修复".
    void firstAidEndsAsWhatRan_data()
    {
        QTest::addColumn<bool>("repair");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("text");
        QTest::newRow("verified, sound") << false << true << "The volume Data appears to be OK\n"
                                         << "验证已完成，“Data”未发现问题。";
        // A check that finds damage has succeeded false, yet it did run to its end. The notice has
        // to say so and point to repair, and not report that the check failed.
        QTest::newRow("verified, damaged")
            << false << false << "The volume Data was found corrupt and needs to be repaired\n"
            << "验证已完成，“Data”有问题需要修复，请选择“修复”。";
        QTest::newRow("repaired") << true << true << "The volume Data was repaired successfully\n"
                                  << "修复已完成，“Data”的文件系统没有问题或已被修复。";
        QTest::newRow("beyond repair") << true << false << "The volume Data could not be repaired\n"
                                       << "修复已结束，“Data”无法修复。";
    }
    void firstAidEndsAsWhatRan()
    {
        QFETCH(bool, repair);
        QFETCH(bool, succeeded);
        QFETCH(QString, output);
        DiskToolReport r;
        // A verification and a repair share one button and one workflow call, so only the
        // operation in the report tells the two endings apart.
        r.operation = repair ? DiskOperation::Repair : DiskOperation::Verify;
        r.volumeName = QStringLiteral("Data");
        r.succeeded = succeeded;
        r.output = output;
        const QString text = DiskToolsWorkflow::reportText(r);
        QTEST(text, "text");
        // "修复已" opens only the endings of a repair. The damaged row also contains "修复", as advice,
        // so looking for that word alone would prove nothing.
        QCOMPARE(text.contains(QStringLiteral("修复已")), repair);
    }

    // A rescan within the throttle's time of the last is ignored, one after
    // it runs. The time is stretched to three seconds, so that a loaded
    // machine's pause cannot carry the check past it.
    void rescanThrottle()
    {
        Timing::setScale(3.0);
        // The counter is declared before the workflow because the lambda below holds a reference
        // to it.
        int enumerations = 0;
        DiskToolsWorkflow w(DiskToolsWorkflow::Dependencies{[&] {
            ++enumerations;
            return std::optional<QList<VolumeObj>>(QList<VolumeObj>{vol("A", "ext4", "/a", false, 1)});
        }});
        QSignalSpy scanned(&w, &DiskToolsWorkflow::volumesScanned);
        // An earlier test's rescan may hold the throttle still: the time
        // counts from the first call taken.
        QVERIFY(QTest::qWaitFor([&] { return w.rescan(); }, 5000));
        // Started just after the accepted call, so it reads slightly less than the true gap. Three
        // seconds less a twentieth are 2850 ms, and the 2800 checked below leaves 50 ms for that.
        QElapsedTimer since;
        since.start();
        QVERIFY(scanned.wait(5000));
        // Shows that the throttle is a matter of time, not of a scan still running: the scan has
        // ended and the call is turned away all the same.
        QVERIFY(!w.rescan()); // the scan is done, the time is not
        QCOMPARE(enumerations, 1);
        // The next call taken holds the throttle for the usual second, as
        // the tests after this one expect.
        Timing::setScale(1.0);
        // rescan() is itself the condition: it is called again and again until one call is taken,
        // and that call starts the second scan. The refused ones in between must not enumerate, as
        // the count of 2 below proves.
        QVERIFY(QTest::qWaitFor([&] { return w.rescan(); }, 20000));
        // A timer of seconds may fire up to a twentieth early.
        QVERIFY2(since.elapsed() >= 2800, qPrintable(QString::number(since.elapsed())));
        QVERIFY(scanned.wait(5000));
        QCOMPARE(scanned.size(), 2);
        QCOMPARE(enumerations, 2);
    }

    void realEnumerationThroughFake()
    {
        // The throttle is shared by all workflows in the process, so without this pause the rescan
        // of the test before could make the rescan() below return false.
        waitForThrottle();
        // The Wipe Disk list or dravoni-cli enumerated a moment ago: the
        // enumeration turns the next call away for a second; the Disk tools
        // list keeps its own throttle and shows the machine at once.
        QVERIFY(VolumeManager().enumDiskVolumesInfo());
        // Makes sure the enumeration really is in its busy time; otherwise the rescan below would
        // succeed without proving anything.
        QVERIFY(VolumeManager::isBusy());
        // No dependencies are passed, unlike in rescanThrottle(), so the workflow uses its own
        // enumeration, which reads the fake disks set in initTestCase().
        DiskToolsWorkflow w;
        QSignalSpy scanned(&w, &DiskToolsWorkflow::volumesScanned);
        QVERIFY(w.rescan());
        QVERIFY(scanned.wait(10000));
        QVERIFY(scanned.first().at(1).toBool());
        const auto list = scanned.first().first().value<QList<VolumeObj>>();
        QVERIFY(!list.isEmpty());
    }

    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("mount") << "mount" << QStringList{"mount", "/dev/disk2s1"};
        QTest::newRow("unmount") << "unmount" << QStringList{"unmount", "/dev/disk2s1"};
        QTest::newRow("eject") << "eject" << QStringList{"eject", "/dev/disk2s1"};
        QTest::newRow("rename") << "rename" << QStringList{"rename", "/dev/disk2s1", "NEW NAME"};
        // The tool's verb differs from the name of the operation, and the device comes last, after
        // the type and the name. The order matters, as calls() is compared argument by argument.
        QTest::newRow("format") << "format" << QStringList{"eraseVolume", "MS-DOS FAT32", "NEW NAME", "/dev/disk2s1"};
    }
    void operations()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, args);
        // The id is left at its default, which yields the /dev/disk2s1 found in each row's
        // arguments.
        const VolumeObj v = vol("KINGSTON", "MS-DOS FAT32", "/media/u/KINGSTON", true, 1000);
        DiskToolsWorkflow w;
        // Holds the operation as something that can be started again: runToEnd() calls it twice,
        // once to succeed and once to fail, on the same workflow. An op that matches none of the
        // tests falls through to format.
        auto start = [&] {
            if (op == QLatin1String("mount"))
                return w.mount(v);
            if (op == QLatin1String("unmount"))
                return w.unmount(v);
            if (op == QLatin1String("eject"))
                return w.eject(v);
            if (op == QLatin1String("rename"))
                return w.rename(v, QStringLiteral("NEW NAME"));
            return w.format(v, QStringLiteral("NEW NAME"), QStringLiteral("MS-DOS FAT32"));
        };
        // Succeeding: the tool's own status says so.
        DiskToolReport r = runToEnd(w, start);
        QVERIFY2(r.succeeded, qPrintable(r.error));
        // The whole log is compared, so this also proves that one operation makes exactly one call
        // of the tool; a format, for example, sends no unmount of its own first.
        QCOMPARE(calls(), QList<QStringList>{args});
        QCOMPARE(r.exitCode, 0);

        // Failing: reported as failed with the tool's message, never as done.
        QFile::remove(logPath());
        // The switch takes the tool's verb, the first argument of the row, so a format is refused
        // through "eraseVolume" and not through "format".
        qputenv("FAKE_DISKUTIL_FAIL", args.first().toUtf8());
        r = runToEnd(w, start);
        QVERIFY(!r.succeeded);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.error.contains(QLatin1String("refused by the device")), qPrintable(r.error));
        const QString text = DiskToolsWorkflow::reportText(r);
        QVERIFY2(text.contains(QLatin1String("refused by the device")), qPrintable(text));
        // The tool's message in the text is not enough: the notice must not claim at the same time
        // that the format or the rename was done.
        QVERIFY(!text.contains(QStringLiteral("已格式化")) && !text.contains(QStringLiteral("已重命名")));
    }

    void formatErasedButNotMounted()
    {
        // Makes the erase go through and the mount after it fail, the one case where the operation
        // fails and the data is lost all the same.
        qputenv("FAKE_REMOUNT_FAIL", "1");
        const VolumeObj v = vol("KINGSTON", "ExFAT", "/media/u/KINGSTON", true, 1000);
        DiskToolsWorkflow w;
        DiskToolReport r = runToEnd(w,
                                    [&] { return w.format(v, QStringLiteral("NEW"), QStringLiteral("MS-DOS FAT32")); });
        // init() does not clear this switch, so it is cleared before the first check, which would
        // return from the test if it failed.
        qunsetenv("FAKE_REMOUNT_FAIL");
        QVERIFY(!r.succeeded);
        QVERIFY(r.erased); // the old data is gone: never "unchanged"
        const QString text = DiskToolsWorkflow::reportText(r);
        QVERIFY2(text.contains(QStringLiteral("原有数据已删除")) && text.contains(QStringLiteral("无法重新装载")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("卷未更改")));
        // A refused erase changed nothing, and says so.
        qputenv("FAKE_DISKUTIL_FAIL", "eraseVolume");
        // Uses the same workflow as the run before, so it also shows that the erased flag of an
        // earlier report does not carry over to the next.
        r = runToEnd(w, [&] { return w.format(v, QStringLiteral("NEW"), QStringLiteral("MS-DOS FAT32")); });
        QVERIFY(!r.erased);
        QVERIFY(DiskToolsWorkflow::reportText(r).contains(QStringLiteral("卷未更改")));
    }

    void nothingToActOn()
    {
        VolumeObj v = vol("X", "ext4", "/x", true, 1);
        v.block.device.clear();
        DiskToolsWorkflow w;
        // The volume still has its name, disk2s1, but no device. Each call must refuse by
        // returning false, not make up a path and start the tool.
        QVERIFY(!w.mount(v));
        QVERIFY(!w.eject(v));
        QVERIFY(!w.firstAid(v, false));
        // A tool started by mistake would run on its own and write its log a little later, so the
        // empty log means something only after a pause.
        QTest::qWait(100);
        QVERIFY(calls().isEmpty());
        // A name that is no plain kernel name cannot stand in for a device.
        v.block.device = QStringLiteral("../sda");
        QVERIFY(!w.mount(v));
    }

    void firstAidStreamsByDevice()
    {
        // Thirty chunks go past the twentieth, where the bar stops rising, so the run covers both
        // the climb and the stay at 99.
        qputenv("FAKE_FIRSTAID_CHUNKS", "30");
        // Two volumes share the name: the one chosen is the one checked.
        const VolumeObj v = vol("KINGSTON", "MS-DOS FAT32", "/media/u/KINGSTON", true, 1000, QStringLiteral("disk4s2"));
        DiskToolsWorkflow w;
        QSignalSpy output(&w, &DiskToolsWorkflow::firstAidOutput);
        DiskToolReport r = runToEnd(w, [&] { return w.firstAid(v, false); });
        QVERIFY(r.succeeded);
        QCOMPARE(calls(), (QList<QStringList>{{"verifyvolume", "/dev/disk4s2"}}));
        QString all;
        QList<int> bar;
        // Each signal carries a piece of text and the progress after it. The texts are joined
        // before they are counted, because a pipe may deliver the tool's writes split or merged.
        for (const auto &args : output) {
            all += args.at(0).toString();
            bar << args.at(1).toInt();
        }
        QCOMPARE(all.count(QLatin1String("Checking step")), 30);
        // is_sorted() accepts equal neighbours, which the repeated 99 at the end needs; the bar
        // may stand still but not go back.
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        QVERIFY(bar.last() <= 99);

        qputenv("FAKE_FIRSTAID_STATUS", "1");
        // The second argument chooses repair over verification. The run shares the workflow with
        // the check before it, so the notice must speak of repair and not of the earlier
        // operation.
        r = runToEnd(w, [&] { return w.firstAid(v, true); });
        QVERIFY(!r.succeeded);
        QVERIFY(DiskToolsWorkflow::reportText(r).startsWith(QStringLiteral("无法修复“KINGSTON”。")));
    }

    void oneOperationAtATime()
    {
        // Gives the tool ten chunks to write, so that the first operation has work to do while the
        // second is asked for.
        qputenv("FAKE_FIRSTAID_CHUNKS", "10");
        const VolumeObj v = vol("A", "ext4", "/a", true, 1);
        DiskToolsWorkflow w;
        // runToEnd() cannot be used here, as the second operation has to be tried between the
        // start and the end of the first. The spy is made before the start for the same reason as
        // there.
        QSignalSpy done(&w, &DiskToolsWorkflow::operationFinished);
        QVERIFY(w.firstAid(v, false));
        QVERIFY(!w.mount(v));
        QVERIFY(done.wait(10000));
        // Once the end has been reported the workflow must be free again, or a single operation
        // would lock out all later ones.
        QVERIFY(!w.isOperationRunning());
    }
};

// A QCoreApplication is enough: the tests need an event loop for signals and timers but show no
// window. The .moc file has to be included below because a class with Q_OBJECT is defined in this
// source file.
DRAVONI_TEST_MAIN(TestDiskTools, QCoreApplication)
#include "tst_disktools.moc"
