// The desktop's copies of erased files, found and erased in a fixture home:
// what names a chosen file goes, what only looks like it stays byte for
// byte, and no link leads anywhere else.
#include "LoopVolume.h"
#include "PngFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/traces/DesktopTraces.h"
#include "core/traces/FileUri.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace traces;
using namespace PngFixtures;

namespace {

bool put(const QByteArray &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath());
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray get(const QByteArray &path)
{
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

struct Home {
    QTemporaryDir dir{TestSupport::homeDir() + QStringLiteral("/home-XXXXXX")};
    QByteArray root = QFile::encodeName(dir.path());
    platform::DesktopPlaces places()
    {
        platform::DesktopPlaces p;
        p.home = root;
        p.dataHome = root + "/.local/share";
        p.cacheHome = root + "/.cache";
        p.userId = unsigned(::geteuid());
        return p;
    }
    QByteArray thumbs(const char *size) { return root + "/.cache/thumbnails/" + size + "/"; }
};

// When the traces are erased: beside the engine, as the File Eraser does
// once every entry's erase has begun, or all after it.
enum class When { Alongside, After };

// Erases entries with the engine and their traces.
QList<EntryTraces> eraseWithTraces(Home &home, const QList<QByteArray> &entries, bool takeTrash = true,
                                   When when = When::Alongside)
{
    DesktopTraces desktop(home.places());
    desktop.prepare(entries);
    const QList<TrashCopy> trash = takeTrash ? desktop.trashCopies() : QList<TrashCopy>();
    erasure::EraseOptions options;
    options.standard = EraserStandards::Standard::hmgIs5();
    if (when == When::Alongside)
        desktop.startAlongside(trash, options, CancelToken());
    const QList<erasure::EntryResult> results = erasure::eraseEntries(entries, options, CancelToken());
    return desktop.erase(results, trash, options, CancelToken());
}

void addWhenRows()
{
    QTest::addColumn<When>("when");
    QTest::newRow("beside the engine") << When::Alongside;
    QTest::newRow("after the engine") << When::After;
}

QByteArray trashInfo(const QByteArray &path)
{
    QByteArray escaped = fileUri(path).mid(7);
    return "[Trash Info]\nPath=" + escaped + "\nDeletionDate=2027-01-04T19:54:13\n";
}

} // namespace

Q_DECLARE_METATYPE(When)

class TestDesktopTraces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thumbnailsOfTheFileGoAndOthersStay_data() { addWhenRows(); }
    void thumbnailsOfTheFileGoAndOthersStay()
    {
        QFETCH(When, when);
        Home home;
        const QByteArray photo = home.root + "/Pictures/a b;[1] 中.png";
        const QByteArray other = home.root + "/Pictures/a b;[1] 中.png.bak";
        QVERIFY(put(photo, "picture"));
        QVERIFY(put(other, "other picture"));
        const QByteArray uri = fileUri(photo);
        const QByteArray looser = "file://" + home.root + "/Pictures/a%20b;[1]%20中.png"; // another program's spelling
        const QList<QByteArray> taken{
            home.thumbs("normal") + thumbnailName(uri), home.thumbs("x-large") + thumbnailName(uri),
            home.thumbs("large") + thumbnailName(looser),
            home.root + "/.cache/thumbnails/fail/gnome-thumbnail-factory/" + thumbnailName(uri),
            home.root + "/.thumbnails/normal/" + thumbnailName(uri)};
        for (const QByteArray &t : taken)
            QVERIFY(put(t, thumbnail(t.contains("/large/") ? looser : uri, "MARKER")));
        // Named after the file but with no URI inside: its name says whose it is.
        QVERIFY(put(home.thumbs("xx-large") + thumbnailName(uri), thumbnail({}, "MARKER")));
        const QList<QByteArray> kept{home.thumbs("normal") + thumbnailName(fileUri(other)),
                                     home.thumbs("large") + "0123456789abcdef0123456789abcdef.png"};
        QVERIFY(put(kept.at(0), thumbnail(fileUri(other), "OTHER")));
        QVERIFY(put(kept.at(1), thumbnail("file://" + home.root + "/Pictures/a%20b;[1]%20中.png.bak", "OTHER")));
        const QByteArray keptBefore0 = get(kept.at(0));
        const QByteArray keptBefore1 = get(kept.at(1));

        const QList<EntryTraces> t = eraseWithTraces(home, {photo}, true, when);
        QCOMPARE(t.size(), 1);
        QVERIFY2(t.first().allErased(), qPrintable(t.first().failures.value(0).reason));
        QCOMPARE(t.first().thumbnails, 6);
        for (const QByteArray &gone : taken)
            QVERIFY2(!exists(gone), gone.constData());
        QVERIFY(!exists(home.thumbs("xx-large") + thumbnailName(uri)));
        QCOMPARE(get(kept.at(0)), keptBefore0);
        QCOMPARE(get(kept.at(1)), keptBefore1);
        QCOMPARE(get(other), QByteArray("other picture"));
    }

    // A folder's files are gone when its traces are looked for; they were
    // listed before the erase, so their thumbnails are found by name.
    void aFoldersFilesTakeTheirTracesWithThem()
    {
        Home home;
        const QByteArray docs = home.root + "/Docs";
        const QByteArray inner = docs + "/deep/report 2027.pdf";
        QVERIFY(put(inner, "report"));
        QVERIFY(put(home.root + "/Docs2/report.pdf", "beside"));
        QVERIFY(put(home.thumbs("normal") + thumbnailName(fileUri(inner)), thumbnail({}, "MARKER")));
        const QByteArray beside = home.thumbs("normal") + thumbnailName(fileUri(home.root + "/Docs2/report.pdf"));
        QVERIFY(put(beside, thumbnail(fileUri(home.root + "/Docs2/report.pdf"), "OTHER")));
        QVERIFY(put(home.root + "/.local/share/RecentDocuments/report 2027.pdf.desktop",
                    "[Desktop Entry]\nType=Link\nURL[$e]=file://$HOME/Docs/deep/report%202027.pdf\n"));
        QVERIFY(put(home.root + "/.local/share/RecentDocuments/report.pdf.desktop",
                    "[Desktop Entry]\nType=Link\nURL[$e]=file://$HOME/Docs2/report.pdf\n"));

        const QList<EntryTraces> t = eraseWithTraces(home, {docs});
        QVERIFY(t.first().allErased());
        QCOMPARE(t.first().thumbnails, 1);
        QCOMPARE(t.first().recentEntries, 1);
        QVERIFY(!exists(docs));
        QVERIFY(exists(beside));
        QVERIFY(exists(home.root + "/.local/share/RecentDocuments/report.pdf.desktop"));
    }

    // Many thumbnails in one folder are erased together; one the engine must
    // leave (another name still reaches its content) goes back to its name
    // and is said, the others are gone.
    void manyThumbnailsGoTogether_data() { addWhenRows(); }
    void manyThumbnailsGoTogether()
    {
        QFETCH(When, when);
        Home home;
        const QByteArray album = home.root + "/Album";
        QList<QByteArray> thumbs;
        for (int i = 0; i < 70; ++i) {
            const QByteArray photo = album + "/p" + QByteArray::number(i) + ".jpg";
            QVERIFY(put(photo, "photo"));
            thumbs << home.thumbs("normal") + thumbnailName(fileUri(photo));
            QVERIFY(put(thumbs.last(), thumbnail(fileUri(photo), "MARKER")));
        }
        const QByteArray otherThumb = home.thumbs("normal") + thumbnailName(fileUri("/srv/x.jpg"));
        QVERIFY(put(otherThumb, thumbnail(fileUri("/srv/x.jpg"), "OTHER")));
        // A second name for one thumbnail (one past the first few dozen the
        // engine is handed together): it keeps content another name
        // reaches, so that thumbnail is not erased, and is said.
        const int linked = 45;
        QCOMPARE(::link(thumbs.at(linked).constData(), (home.root + "/second-name.png").constData()), 0);

        const QList<EntryTraces> t = eraseWithTraces(home, {album}, true, when);
        QCOMPARE(t.first().thumbnails, 69);
        QCOMPARE(t.first().failures.size(), 1);
        QCOMPARE(t.first().failures.first().path, thumbs.at(linked));
        QCOMPARE(get(home.root + "/second-name.png"),
                 thumbnail(fileUri(album + "/p" + QByteArray::number(linked) + ".jpg"), "MARKER"));
        for (int i = 0; i < thumbs.size(); ++i) {
            if (i != linked)
                QVERIFY(!exists(thumbs.at(i)));
        }
        QVERIFY(exists(otherThumb));
        // Nothing of the work is left beside the thumbnails.
        const QStringList left = QDir(QFile::decodeName(home.thumbs("normal")))
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, QStringList{QString::fromLatin1(thumbnailName(fileUri("/srv/x.jpg")))});
    }

    void trashCopiesGoOnlyWhenChosen_data() { addWhenRows(); }
    void trashCopiesGoOnlyWhenChosen()
    {
        QFETCH(When, when);
        Home home;
        const QByteArray photo = home.root + "/Pictures/photo.png";
        const QByteArray docs = home.root + "/Docs";
        QVERIFY(put(photo, "new"));
        QVERIFY(put(docs + "/a.txt", "new"));
        const QByteArray trash = home.root + "/.local/share/Trash";
        QVERIFY(put(trash + "/files/photo.png", "OLD PHOTO"));
        QVERIFY(put(trash + "/info/photo.png.trashinfo", trashInfo(photo)));
        QVERIFY(put(trash + "/files/a.txt", "OLD DOC"));
        QVERIFY(put(trash + "/info/a.txt.trashinfo", trashInfo(docs + "/a.txt")));
        // Look-alikes: a longer name, and a folder whose name begins the same.
        QVERIFY(put(trash + "/files/photo.png.bak", "KEEP"));
        QVERIFY(put(trash + "/info/photo.png.bak.trashinfo", trashInfo(photo + ".bak")));
        QVERIFY(put(trash + "/files/b.txt", "KEEP"));
        QVERIFY(put(trash + "/info/b.txt.trashinfo", trashInfo(home.root + "/Docs2/b.txt")));
        // A trashed link leads nowhere: the link goes, its target stays.
        const QByteArray outside = home.root + "/outside.txt";
        QVERIFY(put(outside, "OUTSIDE"));
        QVERIFY(QFile::link(QFile::decodeName(outside), QFile::decodeName(trash + "/files/old link")));
        QVERIFY(put(trash + "/info/old link.trashinfo", trashInfo(docs + "/old link")));
        QVERIFY(put(trash + "/directorysizes", "4096 1700000000 old%20link\n8192 1700000001 b.txt\n"));

        {
            // Not chosen: nothing of the trash is touched, and the run says what stays.
            DesktopTraces desktop(home.places());
            desktop.prepare({photo, docs});
            QCOMPARE(desktop.trashCopies().size(), 3);
            erasure::EraseOptions options;
            erasure::EntryResult a;
            a.path = photo;
            erasure::EntryResult b;
            b.path = docs;
            const QList<EntryTraces> t = desktop.erase({a, b}, {}, options, CancelToken());
            QCOMPARE(t.at(0).trashLeft.size(), 1);
            QCOMPARE(t.at(1).trashLeft.size(), 2);
            QCOMPARE(t.at(0).trashCopies, 0);
            QCOMPARE(get(trash + "/files/photo.png"), QByteArray("OLD PHOTO"));
        }

        const QList<EntryTraces> t = eraseWithTraces(home, {photo, docs}, true, when);
        QVERIFY(t.at(0).allErased());
        QVERIFY(t.at(1).allErased());
        QCOMPARE(t.at(0).trashCopies, 1);
        QCOMPARE(t.at(1).trashCopies, 2);
        for (const char *gone : {"/files/photo.png", "/info/photo.png.trashinfo", "/files/a.txt",
                                 "/info/a.txt.trashinfo", "/files/old link", "/info/old link.trashinfo"})
            QVERIFY2(!exists(trash + gone), gone);
        QCOMPARE(get(trash + "/files/photo.png.bak"), QByteArray("KEEP"));
        QCOMPARE(get(trash + "/files/b.txt"), QByteArray("KEEP"));
        QCOMPARE(get(outside), QByteArray("OUTSIDE"));
        QCOMPARE(get(trash + "/directorysizes"), QByteArray("8192 1700000001 b.txt\n"));
    }

    // A cache folder or a trash that is a link leads elsewhere: nothing there
    // is written, and what it still holds of the file is said.
    void linkedPlacesAreNeverEntered()
    {
        Home home;
        const QByteArray photo = home.root + "/photo.png";
        QVERIFY(put(photo, "new"));
        const QByteArray elsewhere = home.root + "/elsewhere";
        QVERIFY(put(elsewhere + "/thumbs/" + thumbnailName(fileUri(photo)), thumbnail(fileUri(photo), "THERE")));
        QVERIFY(QDir().mkpath(QFile::decodeName(home.root + "/.cache/thumbnails")));
        QVERIFY(QFile::link(QFile::decodeName(elsewhere + "/thumbs"),
                            QFile::decodeName(home.root + "/.cache/thumbnails/normal")));
        QVERIFY(put(elsewhere + "/trash/files/photo.png", "OLD"));
        QVERIFY(put(elsewhere + "/trash/info/photo.png.trashinfo", trashInfo(photo)));
        QVERIFY(QDir().mkpath(QFile::decodeName(home.root + "/.local/share")));
        QVERIFY(
            QFile::link(QFile::decodeName(elsewhere + "/trash"), QFile::decodeName(home.root + "/.local/share/Trash")));

        const QList<EntryTraces> t = eraseWithTraces(home, {photo});
        QCOMPARE(t.first().thumbnails, 0);
        QCOMPARE(t.first().trashCopies, 0);
        QCOMPARE(t.first().failures.size(), 2);
        QVERIFY(exists(elsewhere + "/thumbs/" + thumbnailName(fileUri(photo))));
        QCOMPARE(get(elsewhere + "/trash/files/photo.png"), QByteArray("OLD"));
    }

    // Someone else's trash, or a thumbnail swapped for a folder, is not the
    // user's copy of the file: nothing in it is written.
    void foreignPlacesAreLeftAlone()
    {
        if (!TestSupport::isRoot())
            QSKIP("giving a folder to another user needs root");
        Home home;
        const QByteArray photo = home.root + "/photo.png";
        QVERIFY(put(photo, "new"));
        const QByteArray trash = home.root + "/.local/share/Trash";
        QVERIFY(put(trash + "/files/photo.png", "OLD"));
        QVERIFY(put(trash + "/info/photo.png.trashinfo", trashInfo(photo)));
        QCOMPARE(::chown(trash.constData(), 65534, 65534), 0);
        // A folder where the thumbnail's name is: never erased as a thumbnail.
        const QByteArray planted = home.thumbs("normal") + thumbnailName(fileUri(photo));
        QVERIFY(put(planted + "/keep.txt", "KEEP"));

        const QList<EntryTraces> t = eraseWithTraces(home, {photo});
        QCOMPARE(t.first().trashCopies, 0);
        QCOMPARE(t.first().thumbnails, 0);
        QCOMPARE(get(trash + "/files/photo.png"), QByteArray("OLD"));
        QCOMPARE(get(planted + "/keep.txt"), QByteArray("KEEP"));
        // The trash that is not the user's is said: what it holds of the file stays.
        QVERIFY(std::any_of(t.first().failures.cbegin(), t.first().failures.cend(),
                            [&](const TraceFailure &f) { return f.path.startsWith(trash + "/info/"); }));
    }

    // The old ~/.thumbnails is often a link to the cache's folder: what is
    // erased there is not reported as left behind the link.
    void anOldThumbnailLinkToTheCacheIsNoFailure()
    {
        Home home;
        const QByteArray photo = home.root + "/photo.png";
        QVERIFY(put(photo, "new"));
        QVERIFY(put(home.thumbs("normal") + thumbnailName(fileUri(photo)), thumbnail(fileUri(photo), "MARKER")));
        QVERIFY(QFile::link(QFile::decodeName(home.root + "/.cache/thumbnails"),
                            QFile::decodeName(home.root + "/.thumbnails")));
        const QList<EntryTraces> t = eraseWithTraces(home, {photo});
        QCOMPARE(t.first().thumbnails, 1);
        QVERIFY2(t.first().allErased(), qPrintable(t.first().failures.value(0).reason));
    }

    void recentListsKeepTheirOtherEntries()
    {
        Home home;
        const QByteArray doc = home.root + "/R&D <1>.txt";
        QVERIFY(put(doc, "doc"));
        const QByteArray list = home.root + "/.local/share/recently-used.xbel";
        const QByteArray otherEntry = "  <bookmark href=\"file:///srv/other.txt\" added=\"2027-01-04T21:32:40Z\"/>\n";
        QByteArray href = fileUri(doc);
        href.replace("&", "&amp;");
        QVERIFY(put(list, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n  <bookmark href=\""
                              + href + "\" added=\"2027-01-04T21:32:39Z\"><title>doc</title></bookmark>\n" + otherEntry
                              + "</xbel>"));
        const QList<EntryTraces> t = eraseWithTraces(home, {doc});
        QVERIFY(t.first().allErased());
        QCOMPARE(t.first().recentEntries, 1);
        QCOMPARE(get(list),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n" + otherEntry + "</xbel>");
    }

    // Beside the engine only the places apart from every chosen entry are
    // taken: a thumbnail folder that is itself chosen (here through a link
    // on the way, so only its identity tells), or that holds a chosen
    // thumbnail, waits for the engine, which erases it as what was chosen.
    void placesInsideTheChoiceWaitForTheEngine()
    {
        Home home;
        const QByteArray photo = home.root + "/Pictures/photo.png";
        QVERIFY(put(photo, "picture"));
        const QByteArray name = thumbnailName(fileUri(photo));
        for (const char *size : {"normal", "large", "x-large"})
            QVERIFY(put(home.thumbs(size) + name, thumbnail(fileUri(photo), "MARKER")));
        QVERIFY(put(home.thumbs("x-large") + "chosen.png", thumbnail("file:///srv/x.png", "OTHER")));
        QVERIFY(
            QFile::link(QFile::decodeName(home.root + "/.cache/thumbnails"), QFile::decodeName(home.root + "/thumbs")));
        const QList<QByteArray> entries{photo, home.root + "/thumbs/large", home.thumbs("x-large") + "chosen.png"};
        erasure::EraseOptions options;
        options.standard = EraserStandards::Standard::hmgIs5();

        {
            // The engine stopped before anything: what went beside it is all
            // that went.
            DesktopTraces desktop(home.places());
            desktop.prepare(entries);
            desktop.startAlongside({}, options, CancelToken());
            QList<erasure::EntryResult> cancelled(entries.size());
            for (erasure::EntryResult &r : cancelled)
                r.outcome = erasure::EntryOutcome::Cancelled;
            const QList<EntryTraces> t = desktop.erase(cancelled, {}, options, CancelToken());
            QCOMPARE(t.at(0).thumbnails, 1);
            QVERIFY(!exists(home.thumbs("normal") + name));
            QVERIFY(exists(home.thumbs("large") + name));
            QVERIFY(exists(home.thumbs("x-large") + name));
            QVERIFY(exists(home.thumbs("x-large") + "chosen.png"));
        }

        QVERIFY(put(home.thumbs("normal") + name, thumbnail(fileUri(photo), "MARKER")));
        const QList<EntryTraces> t = eraseWithTraces(home, entries);
        for (const EntryTraces &e : t)
            QVERIFY2(e.allErased(), qPrintable(e.failures.value(0).reason));
        QCOMPARE(t.at(0).thumbnails, 2); // normal and x-large; large went as a chosen folder
        QVERIFY(!exists(home.thumbs("large")));
        QCOMPARE(QDir(QFile::decodeName(home.thumbs("x-large")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(!exists(home.thumbs("normal") + name));
    }

    // An entry whose erase was cancelled keeps every trace: the user stopped
    // before it, so nothing of it is touched.
    void cancelledEntriesKeepTheirTraces()
    {
        Home home;
        const QByteArray photo = home.root + "/photo.png";
        QVERIFY(put(photo, "new"));
        const QByteArray thumb = home.thumbs("normal") + thumbnailName(fileUri(photo));
        QVERIFY(put(thumb, thumbnail(fileUri(photo), "MARKER")));
        DesktopTraces desktop(home.places());
        desktop.prepare({photo});
        erasure::EntryResult cancelled;
        cancelled.path = photo;
        cancelled.outcome = erasure::EntryOutcome::Cancelled;
        const QList<EntryTraces> t = desktop.erase({cancelled}, {}, erasure::EraseOptions(), CancelToken());
        QCOMPARE(t.first().thumbnails, 0);
        QVERIFY(exists(thumb));

        // An entry finished before the cancel still takes its thumbnails:
        // leaving them would make it fail for a moment's work.
        erasure::EntryResult done;
        done.path = photo;
        CancelToken stopped;
        stopped.cancel();
        const QList<EntryTraces> after = desktop.erase({done}, {}, erasure::EraseOptions(), stopped);
        QCOMPARE(after.first().thumbnails, 1);
        QVERIFY(!exists(thumb));
    }
};

DRAVONI_TEST_MAIN(TestDesktopTraces, QCoreApplication)
#include "tst_desktop_traces.moc"
