#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

using EraserStandards::Standard;
using EraserStandards::StandardId;

Q_DECLARE_METATYPE(std::optional<EraserStandards::StandardId>)

class TestStandards : public QObject
{
    Q_OBJECT

    static void storeKeys(qint64 times, qint64 tag)
    {
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), times);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), tag);
    }

private Q_SLOTS:
    // The temporary object writes the cleared state out when it is destroyed, at the end of the
    // statement.
    void init() { QSettings(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain()).clear(); }

    // The names are stored in every history record; the index in the keys.
    void table_data()
    {
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QString>("summary");
        QTest::newRow("0") << Standard::hmgIs5() << 0 << "HMG Infosec Standard 5 (擦除1次)" << 1 << "1 次：0x00";
        QTest::newRow("1") << Standard::nist80088() << 1 << "NIST 800-88 (擦除1次)" << 1 << "1 次：0x00";
        QTest::newRow("2") << Standard::houseRandom() << 2 << "Pelnor Secure Erase (擦除1次)" << 1 << "1 次：随机";
        QTest::newRow("3") << Standard::gutmannShort() << 3 << "Peter Gutmann's algorithm 2 (擦除2次)" << 2
                           << "2 次：随机、0x00";
        QTest::newRow("4") << Standard::dod522022M() << 4 << "DoD 5220.22-M (擦除3次)" << 3 << "3 次：0x00、0xFF、随机";
        QTest::newRow("5") << Standard::ar38019() << 5 << "U.S. Army AR380-19 (擦除3次)" << 3
                           << "3 次：随机、0x55、0xAA";
        QTest::newRow("6") << Standard::dodEce() << 6 << "DoD 5220.22-M ECE (擦除7次)" << 7
                           << "7 次：0x00、0xFF、2 次随机、0x00、0xFF、随机";
        QTest::newRow("7") << Standard::gutmann() << 7 << "Peter Gutmann's algorithm 35 (擦除35次)" << 35
                           << "35 次：4 次随机、27 种图案、4 次随机";
    }

    void table()
    {
        QFETCH(Standard, standard);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, passes);
        QFETCH(QString, summary);
        QCOMPARE(standard.index(), index);
        QCOMPARE(standard.name, name);
        QCOMPARE(standard.passCount(), passes);
        QCOMPARE(standard.summary(), summary);
        QCOMPARE(Standard::all().at(index).name, name);
        QCOMPARE(EraserStandards::idForIndex(index), std::optional<StandardId>(standard.id));
        EraserStandards::store(standard.id);
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(passes));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(index));
        QCOMPARE(EraserStandards::stored().name, name);
        QCOMPARE(EraserStandards::stored().passes, standard.passes);
    }

    void indicesOutsideTheTableNameNothing()
    {
        for (qint64 i : {-1LL, 8LL, 12LL, 1LL << 40})
            QVERIFY2(!EraserStandards::idForIndex(i), qPrintable(QString::number(i)));
    }

    void firstWithPassCount_data()
    {
        QTest::addColumn<qint64>("passes");
        QTest::addColumn<std::optional<StandardId>>("first");
        QTest::newRow("1") << qint64(1) << std::optional(StandardId::HmgIs5);
        QTest::newRow("2") << qint64(2) << std::optional(StandardId::GutmannShort);
        QTest::newRow("3") << qint64(3) << std::optional(StandardId::Dod522022M);
        QTest::newRow("7") << qint64(7) << std::optional(StandardId::DodEce);
        QTest::newRow("35") << qint64(35) << std::optional(StandardId::Gutmann);
        QTest::newRow("4: none has it") << qint64(4) << std::optional<StandardId>();
        QTest::newRow("0") << qint64(0) << std::optional<StandardId>();
        QTest::newRow("-3") << qint64(-3) << std::optional<StandardId>();
    }

    void firstWithPassCount()
    {
        QFETCH(qint64, passes);
        QFETCH(std::optional<StandardId>, first);
        QCOMPARE(EraserStandards::firstWithPassCount(passes), first);
    }

    // A count of the level panel stands for the stored standard when it is
    // its own, else for the first with that count.
    void levelCountKeepsTheStandardWhenItIsItsOwn_data()
    {
        QTest::addColumn<StandardId>("stored");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<std::optional<StandardId>>("runs");
        QTest::newRow("AR 380-19, 3") << StandardId::Ar38019 << qint64(3) << std::optional(StandardId::Ar38019);
        QTest::newRow("AR 380-19, 1") << StandardId::Ar38019 << qint64(1) << std::optional(StandardId::HmgIs5);
        QTest::newRow("house, 1") << StandardId::HouseRandom << qint64(1) << std::optional(StandardId::HouseRandom);
        QTest::newRow("house, 3") << StandardId::HouseRandom << qint64(3) << std::optional(StandardId::Dod522022M);
        QTest::newRow("Gutmann, 35") << StandardId::Gutmann << qint64(35) << std::optional(StandardId::Gutmann);
        QTest::newRow("no standard has 5") << StandardId::Gutmann << qint64(5) << std::optional<StandardId>();
    }

    void levelCountKeepsTheStandardWhenItIsItsOwn()
    {
        QFETCH(StandardId, stored);
        QFETCH(qint64, count);
        QFETCH(std::optional<StandardId>, runs);
        EraserStandards::store(stored);
        QCOMPARE(EraserStandards::forLevel(count), runs);
    }

    // The keys as an older program or a hand may have left them: what runs
    // is always a whole standard of the table.
    void storedKeysThatDisagree_data()
    {
        QTest::addColumn<qint64>("times");
        QTest::addColumn<qint64>("tag");
        QTest::addColumn<StandardId>("runs");
        QTest::newRow("agree") << qint64(7) << qint64(6) << StandardId::DodEce;
        QTest::newRow("same count, other tag") << qint64(3) << qint64(5) << StandardId::Ar38019;
        QTest::newRow("one pass under the 35-pass tag") << qint64(1) << qint64(7) << StandardId::HmgIs5;
        QTest::newRow("count of -3 reads as 1") << qint64(-3) << qint64(2) << StandardId::HouseRandom;
        QTest::newRow("no standard has 99: the tag's") << qint64(99) << qint64(4) << StandardId::Dod522022M;
        QTest::newRow("tag out of range") << qint64(2) << qint64(9) << StandardId::GutmannShort;
        QTest::newRow("neither") << qint64(99) << qint64(9) << StandardId::HmgIs5;
    }

    void storedKeysThatDisagree()
    {
        QFETCH(qint64, times);
        QFETCH(qint64, tag);
        QFETCH(StandardId, runs);
        storeKeys(times, tag);
        QCOMPARE(EraserStandards::stored().id, runs);
        QCOMPARE(EraserStandards::stored().passes, Standard::of(runs).passes);
        // A run chosen with a standard of its own ignores the keys.
        EraserStandards::StandardChoice choice;
        QCOMPARE(choice.resolve().id, runs);
        choice.choose(StandardId::Gutmann);
        QCOMPARE(choice.resolve().id, StandardId::Gutmann);
        choice.useStored();
        QCOMPARE(choice.resolve().id, runs);
    }

    void firstRunDefaults()
    {
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(0));
        EraserStandards::writeFirstRunDefaults();
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(1));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(0));
        QCOMPARE(EraserStandards::stored().name, QStringLiteral("HMG Infosec Standard 5 (擦除1次)"));

        // A stored choice is never overwritten by a later start.
        EraserStandards::store(StandardId::DodEce);
        EraserStandards::writeFirstRunDefaults();
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(7));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(6));
    }

    void defaultsLiveInTheirOwnDomainFile()
    {
        EraserStandards::store(StandardId::Dod522022M);
        QVERIFY(QFile::exists(TestSupport::homeDir() + QStringLiteral("/.config/com.pelnor.dravoni.conf")));
    }

    // A three-byte pattern is built by doubling copies; wherever a piece
    // starts, it continues the pattern of the file's offset.
    void patternFillKeepsItsPhase_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("offset");
        for (int length : {1, 2, 3, 4, 7, 4096, 100003})
            for (int offset : {0, 1, 2, 5})
                QTest::addRow("%d at %d", length, offset) << length << offset;
    }

    void patternFillKeepsItsPhase()
    {
        QFETCH(int, length);
        QFETCH(int, offset);
        const EraserStandards::Pass pass = EraserStandards::Pass::bytes(0x92, 0x49, 0x24);
        QByteArray buf(length + 1, '\x5a');
        pass.fill(reinterpret_cast<unsigned char *>(buf.data()), std::size_t(length), offset);
        for (int i = 0; i < length; ++i)
            QVERIFY2(static_cast<unsigned char>(buf[i]) == pass.at(offset + i), qPrintable(QString::number(i)));
        QCOMPARE(buf.at(length), '\x5a'); // nothing past the end
        QVERIFY(pass.matches(reinterpret_cast<const unsigned char *>(buf.constData()), std::size_t(length), offset));
    }
};

DRAVONI_TEST_MAIN(TestStandards, QCoreApplication)
#include "tst_standards.moc"
