// What a whole-volume wipe shreds after the reformat: every top-level item
// the listing named except the file system's own, through the erase engine,
// never following a link off the volume nor a name that is not one component.
#include "TestSupport.h"
#include "TmpfsMount.h"

#include "core/diskwipe/LeftoverShredder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace diskwipe;

namespace {

void write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLeftoverShredder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("a tmpfs mount needs the superuser");
    }

    void shredsWhatIsLeftAndNothingElse()
    {
        TmpfsMount vol(16 * 1024 * 1024, QStringLiteral("Data"));
        QVERIFY(vol.ok());
        const QString top = vol.path();
        const QString outside = vol.parent() + QStringLiteral("/outside.txt");
        write(outside, "kept outside the volume");
        QDir(top).mkpath(QStringLiteral("lost+found"));
        write(top + QStringLiteral("/lost+found/#12"), "the file system's own");
        QDir(top).mkpath(QStringLiteral(".Trashes"));
        write(top + QStringLiteral("/a.txt"), QByteArray(100000, 'a'));
        QDir(top).mkpath(QStringLiteral("dir/sub"));
        write(top + QStringLiteral("/dir/sub/b.txt"), "b");
        QVERIFY(QFile::link(outside, top + QStringLiteral("/link")));

        const QList<QByteArray> listed = {"lost+found", ".Trashes", "a.txt", "dir", "link", "../outside.txt", ".."};
        const QList<erasure::EntryResult> results = LeftoverShredder::shred(vol.bytes(), listed, CancelToken());

        QCOMPARE(results.size(), 3); // a.txt, dir, link
        QVERIFY(LeftoverShredder::allErased(results));
        QCOMPARE(QDir(top).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral(".Trashes"), QStringLiteral("lost+found")}));
        QCOMPARE(read(top + QStringLiteral("/lost+found/#12")), QByteArray("the file system's own"));
        QCOMPARE(read(outside), QByteArray("kept outside the volume"));
    }

    void onlySystemItems()
    {
        TmpfsMount vol(1024 * 1024);
        QVERIFY(vol.ok());
        QDir(vol.path()).mkpath(QStringLiteral("lost+found"));
        QVERIFY(LeftoverShredder::shred(vol.bytes(), {"lost+found", ".fseventsd"}, CancelToken()).isEmpty());
        QVERIFY(QFileInfo::exists(vol.path() + QStringLiteral("/lost+found")));
    }

    // A cancel before the first item leaves everything where it was and is
    // not reported as erased, so the wipe does not go on to the fill.
    void cancelledBeforeAnything()
    {
        TmpfsMount vol(1024 * 1024);
        QVERIFY(vol.ok());
        write(vol.path() + QStringLiteral("/a.txt"), "a");
        CancelToken cancel;
        cancel.cancel();
        const QList<erasure::EntryResult> results = LeftoverShredder::shred(vol.bytes(), {"a.txt"}, cancel);
        QCOMPARE(results.size(), 1);
        QVERIFY(QFileInfo::exists(vol.path() + QStringLiteral("/a.txt")));
        QVERIFY(!LeftoverShredder::allErased(results));
    }
};

DRAVONI_TEST_MAIN(TestLeftoverShredder, QCoreApplication)
#include "tst_leftovershredder.moc"
