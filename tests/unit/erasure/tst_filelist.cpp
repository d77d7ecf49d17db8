/*
 * Checks the list of files and folders chosen for erasing, working on real files in a temporary
 * folder that is made anew for each test row. Paths enter through addPaths() or addRawPaths(),
 * become entries with a name, type, size and selection state, and are then sorted, measured,
 * selected or removed. Most tests build a small list, change it and compare the order of names or
 * paths. Sorting works on a copy handed back to the caller, so the list changes only when that
 * copy is put into it.
 */
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/FileList.h"

#include "core/erasure/EraseTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

using namespace ErasureFixtures;

namespace {

// Gives the shown paths in list order, so one comparison covers both which entries are there and
// how they are ordered.
QStringList urls(const FileObjList &list)
{
    QStringList out;
    for (const FileObj &o : list)
        out.append(o.shownPath);
    return out;
}

} // namespace

// Each test gets its own folder from init() and builds its own list, so nothing carries over from
// one test to the next except the locale.
class TestFileList : public QObject
{
    Q_OBJECT

private:
    // Owned by this class: init() creates it and cleanup() deletes it, which also removes the
    // folder with its files. It is a pointer so that every row can have a new one.
    QTemporaryDir *m_dir = nullptr;
    QString path(const QString &rel) const { return m_dir->filePath(rel); }

private Q_SLOTS:
    // The program speaks Chinese from its start on (ZZLanguage); so do the
    // descriptions of file types.
    void initTestCase()
    {
        // Without a fixed locale the type names would follow the machine's language and the
        // expected texts would not match.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    }

    // The log is emptied too, since records() and refusals() read its lines and must see only
    // their own.
    void init()
    {
        m_dir = new QTemporaryDir(TestSupport::homeDir() + QStringLiteral("/list-XXXXXX"));
        TestSupport::clearLog();
    }
    void cleanup() { delete m_dir; }

    // Each row names one of the items that records() creates and what its entry should say. A size
    // of -1 means that the size is not compared.
    void records_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size");
        // The type says what the item is, as a file manager says it, never
        // the bare extension.
        QTest::newRow("file") << "notes.TXT" << false << "纯文本文档" << qint64(7);
        QTest::newRow("picture") << "photo.JPG" << false << "JPEG 图像" << qint64(7);
        QTest::newRow("known name") << "README" << false << "README 文档" << qint64(7);
        QTest::newRow("unknown extension") << "data.weird123" << false << "WEIRD123 文件" << qint64(7);
        QTest::newRow("no extension") << "blob" << false << "文件" << qint64(7);
        QTest::newRow("program") << "tool" << false << "可执行文件" << qint64(7);
        QTest::newRow("folder") << "folder" << true << "文件夹" << qint64(0);
        // An .app bundle is a directory on disk but is expected as a single item, so isDir is
        // false.
        QTest::newRow("bundle") << "Tool.app" << false << "应用程序包" << qint64(-1);
        // The size of a link is the length of the target text it stores, here the 6 bytes of
        // "folder".
        QTest::newRow("link to folder") << "link" << false << "符号链接"
                                        << qint64(QFile::encodeName(QStringLiteral("folder")).size());
    }

    // A link counts as itself: never a folder, its own size.
    void records()
    {
        QFETCH(QString, rel);
        QFETCH(bool, isDir);
        QFETCH(QString, type);
        QFETCH(qint64, size);
        // Every item is created for every row, and then only the one under test is added to the
        // list.
        makeFile(path(QStringLiteral("notes.TXT")), 7);
        makeFile(path(QStringLiteral("README")), 7);
        for (const char *name : {"photo.JPG", "data.weird123", "blob", "tool"})
            makeFile(path(QString::fromLatin1(name)), 7);
        // The execute bit is all that sets tool apart from blob, which has the same length and no
        // extension either.
        QVERIFY(QFile::setPermissions(path(QStringLiteral("tool")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QDir().mkpath(path(QStringLiteral("folder/inner")));
        QDir().mkpath(path(QStringLiteral("Tool.app/Contents")));
        // The target is given as a relative name, so the link stores just that word; an absolute
        // path would change the expected size.
        QFile::link(QStringLiteral("folder"), path(QStringLiteral("link")));
        FileList list;
        QCOMPARE(list.addPaths({path(rel)}, FileList::Source::Drop).added, 1);
        const FileObj &o = list.at(0);
        QCOMPARE(o.name, rel);
        QCOMPARE(o.shownPath, path(rel));
        QCOMPARE(o.isDir, isDir);
        QCOMPARE(o.type, type);
        QVERIFY(o.isSelect);
        if (size >= 0)
            QCOMPARE(o.size, size);
        // The last log line starts with 2 for a folder and 1 for anything else, and has nothing
        // where a name could stand. The loop after it checks that the item's name appears in no
        // other line either.
        QCOMPARE(TestSupport::logLines().last(),
                 isDir ? QStringLiteral("2--------------- : ") : QStringLiteral("1--------------- : "));
        for (const QString &line : TestSupport::logLines())
            QVERIFY2(!line.contains(rel), qPrintable(line));
    }

    // Covers what addPaths() turns away: the root, which also ends the batch, and paths that are
    // already listed.
    void refusals()
    {
        const QString a = makeFile(path(QStringLiteral("a")), 1);
        const QString b = makeFile(path(QStringLiteral("b")), 1);
        FileList list;
        // The root comes second of three, so a is kept and b is not even looked at.
        FileList::AddResult r = list.addPaths({a, QStringLiteral("/"), b}, FileList::Source::Drop);
        QCOMPARE(urls(list.entries()), QStringList{a});
        QVERIFY(r.stoppedAtRoot);
        // Of the three paths a is already listed and comes twice, so b is the only one counted as
        // added.
        r = list.addPaths({a, b, a}, FileList::Source::OpenPanel);
        QCOMPARE(r.added, 1);
        QCOMPARE(urls(list.entries()), (QStringList{a, b}));
        QVERIFY(!r.ntfsRefused);
        // Looks up the marker line and compares the first nine characters of the line after it.
        // Were the marker absent, indexOf() would give -1 and the very first log line would be
        // compared instead.
        QCOMPARE(TestSupport::logLines()
                     .value(TestSupport::logLines().indexOf(QStringLiteral("=======:::: |3|")) + 1)
                     .left(9),
                 QStringLiteral("Result:1 "));
    }

    // Follows the selection through its three states. An empty list counts as None, not All, and
    // new entries come in selected.
    void selection()
    {
        FileList list;
        QCOMPARE(list.returnSelectAllState(), FileList::SelectState::None);
        QCOMPARE(list.selectionText(), QStringLiteral("共 0 项"));
        for (const char *n : {"x", "y", "z"})
            list.addPaths({makeFile(path(QLatin1String(n)), 1)}, FileList::Source::Drop);
        QCOMPARE(list.returnSelectAllState(), FileList::SelectState::All);
        // Clearing one of three gives 2/3 in the text; with nothing selected the text falls back
        // to the plain total.
        list.toggleSelected(2);
        QCOMPARE(list.returnSelectAllState(), FileList::SelectState::Some);
        QCOMPARE(list.selectionText(), QStringLiteral("已选择：2/3 项"));
        // From a partial selection this selects everything; called again with everything selected,
        // it clears the lot.
        list.setAllSelectOrNoSelect();
        QCOMPARE(list.selectedCount(), 3);
        list.setAllSelectOrNoSelect();
        QCOMPARE(list.returnSelectAllState(), FileList::SelectState::None);
        QCOMPARE(list.selectionText(), QStringLiteral("共 3 项"));
    }

    // Key 0 sorts by name and key 1 by size; the sizes are 30 for a, 20 for B and 10 for c. Names
    // compare by character code, so the capital B comes before the small a.
    void sorting_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("name asc") << 0 << false << QStringList{"B", "a", "c"};
        QTest::newRow("name desc") << 0 << true << QStringList{"c", "a", "B"};
        QTest::newRow("size asc") << 1 << false << QStringList{"c", "B", "a"};
        // Key 2 goes by the space taken on disk rather than by length; sortingByAllocatedSize()
        // shows the difference.
        QTest::newRow("size desc") << 2 << true << QStringList{"a", "B", "c"};
    }

    void sorting()
    {
        QFETCH(int, key);
        QFETCH(bool, descending);
        QFETCH(QStringList, order);
        FileList list;
        list.addPaths({makeFile(path(QStringLiteral("a")), 30), makeFile(path(QStringLiteral("B")), 20),
                       makeFile(path(QStringLiteral("c")), 10)},
                      FileList::Source::Drop);
        // sorted() leaves its input alone and returns a new list, so the result has to be put back
        // to take effect.
        list.replaceEntries(FileList::sorted(list.entries(), key, descending));
        QStringList names;
        for (const FileObj &o : list.entries())
            names.append(o.name);
        QCOMPARE(names, order);
    }

    // "占用空间" sorts by the blocks a file takes: a sparse file of a large
    // size takes less than a small file written through.
    void sortingByAllocatedSize()
    {
        const QString sparse = path(QStringLiteral("sparse"));
        {
            // The inner block closes the file before the list looks at it.
            QFile f(sparse);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(8 << 20)); // 8 MiB, no block written
        }
        // 256 << 10 is 256 KiB of written data, far shorter than the 8 MiB of the sparse file but
        // taking more blocks.
        const QString dense = makeFile(path(QStringLiteral("dense")), 256 << 10);
        FileList list;
        list.addPaths({sparse, dense}, FileList::Source::Drop);
        QVERIFY(list.at(0).allocated < list.at(1).allocated);
        auto order = [&](int key, bool descending) {
            QStringList names;
            for (const FileObj &o : FileList::sorted(list.entries(), key, descending))
                names.append(o.name);
            return names;
        };
        // By length the dense file is the smaller one, by space taken the sparse one is, so the
        // two keys give opposite orders.
        QCOMPARE(order(1, false), (QStringList{"dense", "sparse"}));
        QCOMPARE(order(2, false), (QStringList{"sparse", "dense"}));
        QCOMPARE(order(2, true), (QStringList{"dense", "sparse"}));
    }

    // A sort runs on a copy while the list may change: the order is the
    // copy's, each entry keeps its state as it is now, an entry added since
    // stays at the end and one removed since stays removed.
    void adoptingASortedCopyKeepsWhatChangedMeanwhile()
    {
        // Traced through: the copy holds c, b, a. Meanwhile a is deselected, b removed and d
        // added, which leaves a, c, d. Adopting the copy's order gives c, a, d: b is not brought
        // back, and d, unknown to the copy, goes last.
        FileList list;
        list.addPaths({makeFile(path(QStringLiteral("a")), 30), makeFile(path(QStringLiteral("b")), 20),
                       makeFile(path(QStringLiteral("c")), 10)},
                      FileList::Source::Drop);
        const FileObjList sorted = FileList::sorted(list.entries(), 1, false); // c, b, a
        list.setSelected(0, false);                                            // a, meanwhile
        FileObjList without = list.entries();
        without.removeAt(1); // b removed meanwhile
        list.replaceEntries(without);
        list.addPaths({makeFile(path(QStringLiteral("d")), 99)}, FileList::Source::Drop);
        list.adoptOrder(sorted);
        QStringList names;
        for (const FileObj &o : list.entries())
            names.append(o.name);
        QCOMPARE(names, (QStringList{"c", "a", "d"}));
        // In the copy a was still selected, so this shows that its present state wins over the
        // copied one.
        QVERIFY(!list.at(1).isSelect);
    }

    // Once a folder's contents are measured it sorts by what it holds; an
    // unmeasured folder counts as empty, and only folders take a measure.
    void measuredFoldersSortBySize()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("photos"))));
        FileList list;
        list.addPaths({makeFile(path(QStringLiteral("small")), 10), path(QStringLiteral("photos")),
                       makeFile(path(QStringLiteral("big")), 900)},
                      FileList::Source::Drop);
        QCOMPARE(list.unmeasuredFolders().size(), 1);
        // A measure is refused, with false as the answer, for an entry that is a plain file and,
        // next, for a path that is not in the list. The order checked below shows that the small
        // file kept its 10 bytes.
        QVERIFY(!list.setContentsMeasured(QFile::encodeName(path(QStringLiteral("small"))), 5000, 8192, false));
        QVERIFY(!list.setContentsMeasured(QFile::encodeName(path(QStringLiteral("gone"))), 5000, 8192, false));
        auto order = [&] {
            QStringList names;
            for (const FileObj &o : FileList::sorted(list.entries(), 1, true))
                names.append(o.name);
            return names;
        };
        // Before measuring, the folder counts as 0 and comes last behind 900 and 10; with 5000
        // bytes measured it moves to the front.
        QCOMPARE(order(), (QStringList{"big", "small", "photos"}));
        QVERIFY(list.setContentsMeasured(QFile::encodeName(path(QStringLiteral("photos"))), 5000, 8192, true));
        QCOMPARE(order(), (QStringList{"photos", "big", "small"}));
        // A measure marked incomplete still counts as measured, so the folder is not asked for
        // again.
        QVERIFY(list.unmeasuredFolders().isEmpty());
        const FileObj &photos = list.at(list.rowOf(QFile::encodeName(path(QStringLiteral("photos")))));
        QVERIFY(photos.contentsMeasured && photos.contentsIncomplete);
        QCOMPARE(photos.allocated, qint64(8192));
    }

    // The end of a run: the selected entries, in order, are what was erased;
    // they leave the list and the others stay. No result is judged here: an
    // entry that vanished meanwhile was not erased by the run (the workflow
    // decides by what the engine did).
    void selectedEntriesLeaveAfterRun()
    {
        const QString gone = makeFile(path(QStringLiteral("gone")), 1);
        const QString stays = makeFile(path(QStringLiteral("stays")), 1);
        const QString unselected = makeFile(path(QStringLiteral("unselected")), 1);
        FileList list;
        list.addPaths({gone, stays, unselected}, FileList::Source::Drop);
        list.setSelected(2, false);
        // Removed from disk while it is still listed: the list does not look again, so the entry
        // is still among the selected ones.
        QFile::remove(gone);
        // Taken before removeSelected(), which would leave nothing to collect. This copy stays
        // complete after the entries have left the list.
        const FileObjList done = list.selectedEntries();
        QCOMPARE(urls(done), (QStringList{gone, stays}));
        QVERIFY(done[0].failStr.isEmpty() && done[1].failStr.isEmpty());
        list.removeSelected();
        QCOMPARE(urls(list.entries()), QStringList{unselected});
    }

    // Names that are not valid UTF-8 stay the bytes they are; the texts shown escape them.
    void rawNamesStayBytes()
    {
        const QByteArray dir = QFile::encodeName(path(QString()));
        // The byte 0xff alone is not valid UTF-8. Together with its neighbour it shows whether two
        // different names would be merged by a decode.
        const QByteArray odd = dir + "/secret\xff";
        const QByteArray neighbour = dir + "/secret\xef\xbf\xbd"; // U+FFFD, what a lossy decode makes of it
        for (const QByteArray &p : {odd, neighbour}) {
            const int fd = ::open(p.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        FileList list;
        // The third path repeats the first byte for byte and is dropped; the neighbour differs in
        // its bytes and is kept.
        QCOMPARE(list.addRawPaths({odd, neighbour, odd}, FileList::Source::Drop).added, 2);
        QCOMPARE(list.at(0).path, odd);
        QCOMPARE(list.at(1).path, neighbour);
        // The name shown spells the byte as four characters, backslash, x, f, f, whereas a real
        // U+FFFD in the other name stays as it is.
        QCOMPARE(list.at(0).name, QStringLiteral("secret\\xff"));
        QCOMPARE(list.at(1).name, QStringLiteral("secret\uFFFD"));
        QVERIFY(list.contains(odd) && !list.contains(QByteArray(dir + "/secret")));
        const QByteArray newline = dir + "/two\nlines";
        // This file is not created by the test, so the shown path has to come from the bytes
        // alone.
        QCOMPARE(FileObj::fromRawPath(newline, false).shownPath,
                 EraseTexts::displayPath(dir) + QStringLiteral("/two\\nlines"));
    }
};

DRAVONI_TEST_MAIN(TestFileList, QCoreApplication)
#include "tst_filelist.moc"
