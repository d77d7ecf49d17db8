// Which warnings a storage answer gives, and how they read.
#include "TestSupport.h"

#include "core/erasure/StorageWarning.h"

#include <QCoreApplication>

using Kind = StorageWarning::Kind;
// A QTest data table keeps its cells as QVariant, so the list type has to be known to the
// meta-type system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(QList<StorageWarning::Kind>)

class TestStorageWarning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kinds_data()
    {
        QTest::addColumn<bool>("cow");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("nonRotational");
        QTest::addColumn<bool>("discards");
        QTest::addColumn<QList<Kind>>("expected");
        QTest::newRow("spinning ext4") << false << false << false << false << QList<Kind>{};
        QTest::newRow("btrfs") << true << false << false << false << QList<Kind>{Kind::CopyOnWrite};
        QTest::newRow("reflinked on xfs") << false << true << false << false << QList<Kind>{Kind::SharedExtents};
        // Either flag alone is enough for Flash: this row sets only nonRotational, the next one
        // only discards.
        QTest::newRow("ssd") << false << false << true << false << QList<Kind>{Kind::Flash};
        QTest::newRow("discarding disk") << false << false << false << true << QList<Kind>{Kind::Flash};
        // With all four flags set, Flash still comes once, not once per flag. The lists are
        // compared in order, so the sequence CopyOnWrite, SharedExtents, Flash is part of what is
        // checked.
        QTest::newRow("btrfs snapshot on ssd")
            << true << true << true << true << QList<Kind>{Kind::CopyOnWrite, Kind::SharedExtents, Kind::Flash};
    }
    void kinds()
    {
        QFETCH(bool, cow);
        QFETCH(bool, shared);
        QFETCH(bool, nonRotational);
        QFETCH(bool, discards);
        QFETCH(QList<Kind>, expected);
        platform::StorageCaveats c;
        c.examined = true;
        c.fileSystem = cow ? QStringLiteral("btrfs") : QStringLiteral("ext4");
        c.copyOnWrite = cow;
        c.sharedExtents = shared;
        c.nonRotational = nonRotational;
        c.discards = discards;
        QList<Kind> got;
        for (const StorageWarning &w : StorageWarning::forCaveats(c)) {
            // Both halves must be filled for each kind, because text() puts them together into one
            // paragraph.
            QVERIFY(!w.cannot.isEmpty());
            QVERIFY(!w.instead.isEmpty());
            got.append(w.kind);
        }
        QCOMPARE(got, expected);
    }

    // Each paragraph says what cannot be guaranteed, then what to do; the
    // copy-on-write one names the file system the user has.
    void text()
    {
        platform::StorageCaveats c;
        c.examined = true;
        c.fileSystem = QStringLiteral("zfs");
        c.copyOnWrite = true;
        c.nonRotational = true;
        const QList<StorageWarning> w = StorageWarning::forCaveats(c);
        // A blank line separates the warnings, so neither half may contain one. The two flags set
        // above give exactly two paragraphs, copy-on-write at 0 and flash at 1.
        const QStringList paragraphs = StorageWarning::text(w).split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 2);
        QVERIFY(paragraphs.at(0).startsWith(w.at(0).cannot));
        QVERIFY(paragraphs.at(0).contains(QStringLiteral("zfs")));
        QVERIFY(paragraphs.at(0).endsWith(QStringLiteral("建议：") + w.at(0).instead));
        QVERIFY(paragraphs.at(1).contains(QStringLiteral("闪存")));
        // No warnings must give no text at all, not a heading or a lone label.
        QVERIFY(StorageWarning::text({}).isEmpty());
        // Nothing was erased yet: no warning may read as a success.
        QVERIFY(!StorageWarning::text(w).contains(QStringLiteral("擦除成功")));
    }
};

DRAVONI_TEST_MAIN(TestStorageWarning, QCoreApplication)
#include "tst_storagewarning.moc"
