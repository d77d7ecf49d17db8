// Reading and editing the files the desktop keeps: the text chunks of a
// thumbnail, GTK's and KDE's recent lists, and a list rewritten in place.
#include "LoopVolume.h"
#include "PngFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/erasure/ScopedFd.h"
#include "core/traces/InPlaceRewrite.h"
#include "core/traces/PngText.h"
#include "core/traces/RecentLists.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace traces;
using namespace PngFixtures;

namespace {

std::optional<QByteArray> uriOf(const QByteArray &file, const PngTextLimits &limits = {})
{
    const QString path = TestSupport::homeDir() + QStringLiteral("/thumb.png");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
        return QByteArray("write failed");
    f.close();
    ScopedFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY));
    return pngText(fd.get(), "Thumb::URI", limits);
}

// A recent list as GTK writes it, with a comment, character references and
// both quote styles.
QByteArray xbelFixture()
{
    QFile f(QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/traces/recently-used.xbel"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTraceFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thumbnailUriIsFoundInEveryTextChunk_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("found");
        const QByteArray uri("file:///home/u/a%20b.png");
        const QByteArray kKey("Thumb::URI\0", 11);
        const QByteArray idat = chunk("IDAT", deflated(QByteArray(3 + 1, '\0')));
        QTest::newRow("tEXt before the picture") << png({chunk("tEXt", kKey + uri), idat}) << true;
        QTest::newRow("tEXt after the picture") << png({idat, chunk("tEXt", kKey + uri)}) << true;
        // The first few KiB are read at once; what lies past them, or across
        // their end, is read where it is.
        const QByteArray big = chunk("IDAT", QByteArray(9000, 'p'));
        QTest::newRow("past a large picture") << png({big, chunk("tEXt", kKey + uri)}) << true;
        for (const int pad : {4030, 4040, 4050, 4090}) {
            QTest::newRow(qPrintable(QStringLiteral("across the first read, %1").arg(pad)))
                << png({chunk("zzPd", QByteArray(pad, 'z')), chunk("tEXt", kKey + uri)}) << true;
        }
        QTest::newRow("after another key")
            << png({chunk("tEXt", QByteArray("Thumb::MTime\0", 13) + "12"), chunk("tEXt", kKey + uri)}) << true;
        QTest::newRow("zTXt") << png({chunk("zTXt", QByteArray("Thumb::URI\0\0", 12) + deflated(uri))}) << true;
        QTest::newRow("iTXt") << png({chunk("iTXt", QByteArray("Thumb::URI\0\0\0\0\0", 15) + uri)}) << true;
        QTest::newRow("iTXt compressed") << png(
            {chunk("iTXt", QByteArray("Thumb::URI\0\1\0en\0\0", 17) + deflated(uri))})
                                         << true;
        QTest::newRow("a key that only begins so")
            << png({chunk("tEXt", QByteArray("Thumb::URIx\0", 12) + uri)}) << false;
        QTest::newRow("no PNG") << QByteArray("GIF89a") + uri << false;
        // A chunk that says it is longer than the file: nothing past it is believed.
        QByteArray cut = png({chunk("tEXt", kKey + uri)});
        cut[8 + 25 + 3] = char(0x7f);
        QTest::newRow("a chunk longer than the file") << cut << false;
        QTest::newRow("text larger than allowed") << png({chunk("tEXt", kKey + uri + QByteArray(70000, 'x'))}) << false;
        QTest::newRow("a bomb") << png(
            {chunk("zTXt", QByteArray("Thumb::URI\0\0", 12) + deflated(QByteArray(1 << 22, 'a')))})
                                << false;
        QTest::newRow("after IEND") << png({}) + chunk("tEXt", kKey + uri) << false;
    }
    void thumbnailUriIsFoundInEveryTextChunk()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, found);
        const std::optional<QByteArray> got = uriOf(file);
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(*got, QByteArray("file:///home/u/a%20b.png"));
    }

    void thumbnailsPastTheChunkLimitAreNotRead()
    {
        QList<QByteArray> many;
        for (int i = 0; i < 20; ++i)
            many << chunk("tEXt", QByteArray("k\0v", 3));
        many << chunk("tEXt", QByteArray("Thumb::URI\0file:///a", 20));
        QVERIFY(uriOf(png(many)).has_value());
        PngTextLimits limits;
        limits.maxChunks = 10;
        QVERIFY(!uriOf(png(many), limits).has_value());
    }

    // Only the bookmarks taken out change; every other byte stays, so GTK
    // reads the other entries as they were.
    void bookmarksAreTakenOutByteForByte()
    {
        const QByteArray doc = xbelFixture();
        QVERIFY(!doc.isEmpty());
        const std::optional<QList<XbelBookmark>> found = xbelBookmarks(doc);
        QVERIFY(found.has_value());
        QCOMPARE(found->size(), 3);
        QCOMPARE(found->at(0).href, QByteArray("file:///home/u/a%20b%3B%5B1%5D.png"));
        QCOMPARE(found->at(1).href, QByteArray("file:///home/u/R&D.txt"));
        QCOMPARE(found->at(2).href, QByteArray("file:///home/u/other.png"));

        const QByteArray first = withoutBookmarks(doc, {found->at(0)});
        QVERIFY(!first.contains("a%20b"));
        QVERIFY(first.contains("<!-- <bookmark href=\"file:///in/a/comment\"> -->"));
        QCOMPARE(first, doc.left(found->at(0).start) + doc.mid(found->at(0).end));
        // The line layout stays: the element goes with the blanks before it.
        QVERIFY(first.contains(">\n  <!--"));
        const std::optional<QList<XbelBookmark>> again = xbelBookmarks(first);
        QVERIFY(again.has_value());
        QCOMPARE(again->size(), 2);

        const QByteArray middle = withoutBookmarks(doc, {found->at(1)});
        QVERIFY(!middle.contains("R&amp;D"));
        QVERIFY(middle.contains("x &lt; y") == false);
        QVERIFY(middle.contains("-->\n  <bookmark href='file:///home/u/other.png'"));
    }

    void listsThatAreNotXbelAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::newRow("not well-formed") << QByteArray("<xbel><bookmark href=\"file:///a\"></xbel>");
        QTest::newRow("another root") << QByteArray("<html><bookmark href=\"file:///a\"/></html>");
        QTest::newRow("unknown entity") << QByteArray("<xbel><bookmark href=\"file:///a&x;\"/></xbel>");
        QTest::newRow("internal subset") << QByteArray(
            "<!DOCTYPE xbel [<!ENTITY e \"file:///a\">]><xbel><bookmark href=\"&e;\"/></xbel>");
        QTest::newRow("empty") << QByteArray();
    }
    void listsThatAreNotXbelAreLeftAlone()
    {
        QFETCH(QByteArray, doc);
        QVERIFY(!xbelBookmarks(doc).has_value());
    }

    void bookmarksDeeperInAreNotEntries()
    {
        const QByteArray doc(
            "<xbel><folder><bookmark href=\"file:///a\"/></folder><bookmark href=\"file:///b\"/></xbel>");
        const std::optional<QList<XbelBookmark>> found = xbelBookmarks(doc);
        QVERIFY(found.has_value());
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->first().href, QByteArray("file:///b"));
    }

    void kdeEntriesNameTheirDocument_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("URI with $HOME") << QByteArray(
            "[Desktop Entry]\nType=Link\nURL[$e]=file://$HOME/Docs/a%20b.txt\n")
                                        << QByteArray("/home/u/Docs/a b.txt");
        QTest::newRow("path with $HOME") << QByteArray("[Desktop Entry]\nURL[$e]=$HOME/x.txt\n")
                                         << QByteArray("/home/u/x.txt");
        QTest::newRow("plain path") << QByteArray("[Desktop Entry]\nURL=/srv/x\\sy.txt\n")
                                    << QByteArray("/srv/x y.txt");
        QTest::newRow("$HOME not expanded without [$e]")
            << QByteArray("[Desktop Entry]\nURL=$HOME/x\n") << QByteArray();
        QTest::newRow("another group") << QByteArray("[Other]\nURL=/a\n") << QByteArray();
        QTest::newRow("remote") << QByteArray("[Desktop Entry]\nURL=sftp://host/a\n") << QByteArray();
    }
    void kdeEntriesNameTheirDocument()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, path);
        QCOMPARE(kdeRecentDocumentPath(entry, "/home/u").value_or(QByteArray()), path);
    }

    // The list is edited in its own inode, the freed tail written over
    // before the cut; a link is never followed.
    void listsAreRewrittenInTheirOwnInode()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/rw-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("list"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep this line\nsecret line\nkeep that line\n");
        f.close();
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        ScopedFd folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY));
        const auto edit = [](const QByteArray &old) -> std::optional<QByteArray> {
            QByteArray now = old;
            now.replace("secret line\n", "");
            return now == old ? std::nullopt : std::optional<QByteArray>(now);
        };
        const RewriteResult r = rewriteInPlace(folder.get(), "list", 1 << 20, edit,
                                               EraserStandards::Standard::dod522022M(), true);
        QVERIFY2(r.ok, qPrintable(r.reason));
        QVERIFY(r.changed);
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(TestSupport::readWholeFile(path), QByteArray("keep this line\nkeep that line\n"));

        // Nothing to take out: the file is not written at all.
        const RewriteResult none = rewriteInPlace(folder.get(), "list", 1 << 20, edit,
                                                  EraserStandards::Standard::hmgIs5(), true);
        QVERIFY(none.ok);
        QVERIFY(!none.changed);

        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("secret line\n");
        t.close();
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("linked"))));
        const RewriteResult link = rewriteInPlace(folder.get(), "linked", 1 << 20, edit,
                                                  EraserStandards::Standard::hmgIs5(), true);
        QVERIFY(!link.ok);
        QCOMPARE(TestSupport::readWholeFile(target), QByteArray("secret line\n"));
    }
};

DRAVONI_TEST_MAIN(TestTraceFiles, QCoreApplication)
#include "tst_trace_files.moc"
