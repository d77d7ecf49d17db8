/*
 * Checks the table of eight erasure standards and how a choice from it is kept in the preferences.
 * A choice is stored as two numbers, the pass count under EraserTimes and the table index under
 * EraserTimesTag, and the current pass count is read back from the first. init() empties the
 * preferences before each test and each row, so every one starts as on a first run.
 */
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

class TestStandards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The temporary object writes the cleared state out when it is destroyed, at the end of the
    // statement.
    void init() { QSettings(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain()).clear(); }

    void table_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("passes");
        QTest::newRow("0") << 0 << "HMG Infosec Standard 5 (擦除1次)" << 1;
        QTest::newRow("1") << 1 << "NIST 800-88 (擦除1次)" << 1;
        QTest::newRow("2") << 2 << "Pelnor Secure Erase (擦除1次)" << 1;
        QTest::newRow("3") << 3 << "Peter Gutmann's algorithm 2 (擦除2次)" << 2;
        QTest::newRow("4") << 4 << "DoD 5220.22-M (擦除3次)" << 3;
        QTest::newRow("5") << 5 << "U.S. Army AR380-19 (擦除3次)" << 3;
        QTest::newRow("6") << 6 << "DoD 5220.22-M ECE (擦除7次)" << 7;
        QTest::newRow("7") << 7 << "Peter Gutmann's algorithm 35 (擦除35次)" << 35;
    }

    void table()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, passes);
        QCOMPARE(EraserStandards::name(index), name);
        QCOMPARE(EraserStandards::passCountForIndex(index), passes);
        QCOMPARE(EraserStandards::nameForIndexString(QString::number(index)), name);
        // Storing index 6 must leave 7 passes and tag 6. The index has to be kept too, because the
        // pass count is ambiguous: three standards have 1 pass and two have 3.
        EraserStandards::store(index);
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(passes));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(index));
        QCOMPARE(EraserStandards::currentPassCount(), passes);
    }

    // A bad index falls back to one pass, never to none. name() gives an empty string for it,
    // while nameForIndexString() falls back to entry 0. The text "07" falls back as well, although
    // it would be 7 as a number.
    void outOfRangeValuesAreAbsorbed()
    {
        QCOMPARE(EraserStandards::passCountForIndex(-1), 1);
        QCOMPARE(EraserStandards::passCountForIndex(8), 1);
        QCOMPARE(EraserStandards::name(8), QString());
        QCOMPARE(EraserStandards::nameForIndexString(QStringLiteral("9")), EraserStandards::name(0));
        QCOMPARE(EraserStandards::nameForIndexString(QStringLiteral("07")), EraserStandards::name(0));
        QCOMPARE(EraserStandards::nameForIndexString(QString()), EraserStandards::name(0));

        UserDefaults::setInteger(QStringLiteral("EraserTimes"), -3);
        QCOMPARE(EraserStandards::currentPassCount(), 1);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 0);
        QCOMPARE(EraserStandards::currentPassCount(), 1);
        // There is no upper bound on a stored count: -3 and 0 are raised to 1, but 99 is used as
        // it stands.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 99);
        QCOMPARE(EraserStandards::currentPassCount(), 99);
    }

    void firstRunDefaults()
    {
        // An unset preference reads as 0, which is not a usable pass count, hence the defaults of
        // one pass and index 0.
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(0));
        EraserStandards::writeFirstRunDefaults();
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(1));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(0));
        QCOMPARE(EraserStandards::name(0), QStringLiteral("HMG Infosec Standard 5 (擦除1次)"));

        // A stored choice is never overwritten by a later start.
        EraserStandards::store(6);
        EraserStandards::writeFirstRunDefaults();
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimes")), qint64(7));
        QCOMPARE(UserDefaults::integer(QStringLiteral("EraserTimesTag")), qint64(6));
    }

    void defaultsLiveInTheirOwnDomainFile()
    {
        EraserStandards::store(4);
        // Looks at the disk, so the stored choice must have been written out by the time store()
        // returns.
        QVERIFY(QFile::exists(TestSupport::homeDir() + QStringLiteral("/.config/com.pelnor.dravoni.conf")));
    }
};

DRAVONI_TEST_MAIN(TestStandards, QCoreApplication)
#include "tst_standards.moc"
