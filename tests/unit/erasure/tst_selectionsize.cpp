#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/SelectionSize.h"
#include "core/erasure/SelectionSizeJob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

namespace {

void writeFile(const QString &path, int size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(size, 'x')), qint64(size));
}

// The path is encoded once, and the same bytes decide the folder flag and form the entry. The path
// must exist at this point for the flag to reflect what is on disk.
FileObj entry(const QString &path)
{
    const QByteArray raw = QFile::encodeName(path);
    return FileObj::fromRawPath(raw, FileObj::treatAsFolder(raw));
}

} // namespace

class TestSelectionSize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A folder's size is what it holds, counted the way the engine walks:
    // a link is its own few bytes, never what it points at.
    void foldersAreMeasuredWithoutFollowingLinks()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/sel-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("photos/2024"))));
        writeFile(dir.filePath(QStringLiteral("photos/a.jpg")), 1000);
        writeFile(dir.filePath(QStringLiteral("photos/2024/b.jpg")), 2000);
        writeFile(dir.filePath(QStringLiteral("outside.bin")), 500000);
        // The target lies outside the selected folder and is far larger than the rest, so
        // following the link would add 500000 bytes to the total.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside.bin")), dir.filePath(QStringLiteral("photos/link"))));
        writeFile(dir.filePath(QStringLiteral("note.txt")), 300);

        const SelectionSize size = SelectionSize::measure(
            {entry(dir.filePath(QStringLiteral("photos"))), entry(dir.filePath(QStringLiteral("note.txt")))});
        QCOMPARE(size.items, 2);
        // Only selected folders count here: photos does, the folder 2024 inside it does not.
        QCOMPARE(size.folders, 1);
        QCOMPARE(size.filesInside, qint64(3)); // two pictures and the link
        // The size of a symbolic link is the length of the path stored in it, in bytes, so it
        // varies with the temporary folder's name. The folders themselves add nothing to the
        // total.
        const qint64 linkSize = QFile::encodeName(dir.filePath(QStringLiteral("outside.bin"))).size();
        QCOMPARE(size.bytes, 1000 + 2000 + linkSize + 300);
        QVERIFY(!size.incomplete);
    }

    // A file with more names is one content: counted once when every name
    // of it is chosen (the engine overwrites it at the last), not at all
    // when a name outside the choice keeps it (only the chosen names go).
    // What is counted is what the engine then overwrites.
    void hardLinksCountWhatWillBeOverwritten_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("keptFiles");
        QTest::addColumn<qint64>("keptBytes");
        // a.bin (1000 bytes) and its second name b.bin beside it, in d/;
        // c.bin (300 bytes) has one name; out/e.bin (700) is a name of d/f.bin.
        QTest::newRow("one name, the other outside")
            << QStringList{QStringLiteral("d/a.bin")} << qint64(0) << qint64(1) << qint64(1000);
        QTest::newRow("both names chosen") << QStringList{QStringLiteral("d/a.bin"), QStringLiteral("d/b.bin")}
                                           << qint64(1000) << qint64(0) << qint64(0);
        QTest::newRow("the folder holding both")
            << QStringList{QStringLiteral("d")} << qint64(1000 + 300) << qint64(1) << qint64(700);
        QTest::newRow("a name and the folder of the other")
            << QStringList{QStringLiteral("d"), QStringLiteral("out/e.bin")} << qint64(1000 + 300 + 700) << qint64(0)
            << qint64(0);
    }
    void hardLinksCountWhatWillBeOverwritten()
    {
        QFETCH(QStringList, chosen);
        QFETCH(qint64, bytes);
        QFETCH(qint64, keptFiles);
        QFETCH(qint64, keptBytes);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/sel-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("d"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("out"))));
        writeFile(dir.filePath(QStringLiteral("d/a.bin")), 1000);
        writeFile(dir.filePath(QStringLiteral("d/c.bin")), 300);
        writeFile(dir.filePath(QStringLiteral("d/f.bin")), 700);
        const auto link = [&dir](const char *from, const char *to) {
            return ::link(QFile::encodeName(dir.filePath(QString::fromLatin1(from))).constData(),
                          QFile::encodeName(dir.filePath(QString::fromLatin1(to))).constData());
        };
        QCOMPARE(link("d/a.bin", "d/b.bin"), 0);
        QCOMPARE(link("d/f.bin", "out/e.bin"), 0);
        // The content only some of its names reach: a.bin's when b.bin is not chosen.
        if (!chosen.contains(QStringLiteral("d/b.bin")) && !chosen.contains(QStringLiteral("d")))
            QCOMPARE(link("d/a.bin", "out/third name.bin"), 0);

        FileObjList entries;
        QList<QByteArray> paths;
        for (const QString &c : std::as_const(chosen)) {
            entries << entry(dir.filePath(c));
            paths << QFile::encodeName(dir.filePath(c));
        }
        const SelectionSize size = SelectionSize::measure(entries);
        QCOMPARE(size.bytes, bytes);
        QCOMPARE(size.keptFiles, keptFiles);
        QCOMPARE(size.keptBytes, keptBytes);
        QVERIFY(!size.incomplete);
        // Measured one entry at a time and added up, as the confirmation's
        // job does: the same.
        SelectionSize added;
        for (const FileObj &e : std::as_const(entries))
            added += SelectionSize::measure({e});
        QCOMPARE(added.bytes, bytes);
        QCOMPARE(added.allocated, size.allocated);
        QCOMPARE(added.keptFiles, keptFiles);
        QCOMPARE(added.keptBytes, keptBytes);

        erasure::EraseOptions options;
        options.standard = EraserStandards::Standard::hmgIs5();
        qint64 overwritten = 0;
        for (const erasure::EntryResult &r : erasure::eraseEntries(paths, options, CancelToken()))
            overwritten += r.bytesOverwritten;
        QCOMPARE(overwritten, bytes);
    }

    void keptContentTexts()
    {
        QCOMPARE(EraseTexts::keptContentText(0, 0), QString());
        QCOMPARE(EraseTexts::keptContentText(2, 1500),
                 QStringLiteral("其中 2 个文件另有硬链接指向其内容（1.50 KB，不计在上面的大小中）："
                                "只删除所选的名称，内容为其他名称保留，不会被覆盖。"));
    }

    // An entry gone since it was added cannot be counted: the total is a
    // lower bound, and the text says so.
    void whatCannotBeReadMakesTheTotalALowerBound()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/sel-XXXXXX"));
        const QString gone = dir.filePath(QStringLiteral("gone.txt"));
        writeFile(gone, 10);
        const FileObj e = entry(gone);
        QVERIFY(QFile::remove(gone));
        const SelectionSize size = SelectionSize::measure({e});
        // The missing entry still counts as an item, because it is part of the selection; only its
        // bytes are unknown.
        QCOMPARE(size.items, 1);
        QVERIFY(size.incomplete);
        QCOMPARE(EraseTexts::selectionText(size.items, size.folders, size.filesInside, size.bytes, size.incomplete),
                 QStringLiteral("将擦除 1 项，至少 0 字节（有些内容无法读取）。"));
    }

    // The job hands over each entry's size as it is known, in the order of
    // the entries, on the main thread, and the whole selection at its end.
    void jobReportsEachEntryThenTheTotal()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/sel-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("one"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("two/deep"))));
        writeFile(dir.filePath(QStringLiteral("one/a")), 100);
        writeFile(dir.filePath(QStringLiteral("two/deep/b")), 2000);
        writeFile(dir.filePath(QStringLiteral("two/c")), 30);
        writeFile(dir.filePath(QStringLiteral("file")), 7);
        const FileObjList entries{entry(dir.filePath(QStringLiteral("one"))),
                                  entry(dir.filePath(QStringLiteral("two"))),
                                  entry(dir.filePath(QStringLiteral("file")))};
        SelectionSizeJob job(entries);
        QList<QByteArray> paths;
        QList<qint64> sizes;
        std::optional<SelectionSize> total;
        job.onProgress([&](const JobEvents<EntrySize> &measured) {
            for (const EntrySize &e : measured.events) {
                paths.append(e.path);
                sizes.append(e.size.bytes);
            }
        });
        job.onFinished([&](const SelectionSize &size, JobOutcome outcome) {
            QCOMPARE(outcome, JobOutcome::Completed);
            total = size;
        });
        QVERIFY(job.start());
        QTRY_VERIFY(total.has_value());
        QCOMPARE(paths, (QList<QByteArray>{entries.at(0).path, entries.at(1).path, entries.at(2).path}));
        QCOMPARE(sizes, (QList<qint64>{100, 2030, 7}));
        QCOMPARE(total->items, 3);
        QCOMPARE(total->folders, 2);
        QCOMPARE(total->filesInside, qint64(3));
        QCOMPARE(total->bytes, qint64(2137));
        QVERIFY(total->allocated >= 3 * 4096); // each file takes at least one block
    }

    // A cancelled walk stops inside a folder and says it did not count all.
    void cancelStopsAWalkInsideAFolder()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/sel-XXXXXX"));
        for (int i = 0; i < 50; ++i)
            writeFile(dir.filePath(QStringLiteral("f%1").arg(i)), 1);
        CancelToken cancel;
        cancel.cancel();
        const SelectionSize size = SelectionSize::measure({entry(dir.path())}, cancel);
        QVERIFY(size.incomplete);
        QCOMPARE(size.filesInside, qint64(0));
    }

    void texts_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("folders");
        QTest::addColumn<qint64>("inside");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Sizes use decimal units: 1500 bytes read as 1.50 KB, not 1.46. The clause in brackets
        // about folders is left out when there are none.
        QTest::newRow("files only") << 2 << 0 << qint64(0) << qint64(1500) << "将擦除 2 项，共 1.50 KB。";
        QTest::newRow("with folders") << 3 << 1 << qint64(120) << qint64(1200000000)
                                      << "将擦除 3 项（其中 1 个文件夹，内含 120 个文件），共 1.20 GB。";
    }
    void texts()
    {
        QFETCH(int, items);
        QFETCH(int, folders);
        QFETCH(qint64, inside);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(EraseTexts::selectionText(items, folders, inside, bytes, false), text);
    }

    // The item being worked on, never past the total, folders included.
    void countText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("text");
        // The number shown is done + 1, capped at the count: 3 done of 5 gives 4, while 5 done
        // stays at 5. With nothing to do the cap gives 0.
        QTest::newRow("start") << 5 << 0 << "第 1 项，共 5 项";
        QTest::newRow("middle") << 5 << 3 << "第 4 项，共 5 项";
        QTest::newRow("all done") << 5 << 5 << "第 5 项，共 5 项";
        QTest::newRow("nothing") << 0 << 0 << "第 0 项，共 0 项";
    }
    void countText()
    {
        QFETCH(int, count);
        QFETCH(int, done);
        QFETCH(QString, text);
        QCOMPARE(EraseTexts::countText(count, done), text);
    }
};

DRAVONI_TEST_MAIN(TestSelectionSize, QCoreApplication)
#include "tst_selectionsize.moc"
