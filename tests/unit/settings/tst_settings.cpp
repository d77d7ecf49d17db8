#include "TestSupport.h"

#include "core/settings/CommUti.h"
#include "core/settings/LinkLookup.h"
#include "core/settings/Plist.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/SizeText.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QFile::remove(PublicUtilities::settingsFilePath());
        QVERIFY(QFile::copy(TestSupport::buildDir() + QStringLiteral("/resources/DravoniBase.plist"),
                            PublicUtilities::settingsFilePath()));
        QFile::setPermissions(PublicUtilities::settingsFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QString>("screens");   // byteToSizeWithByte and longlongDiskSize
        QTest::addColumn<QString>("uninstall"); // convertVolSpace
        QTest::addColumn<QString>("volumes");   // convertSize2String
        QTest::newRow("0") << 0ULL << "0 byte" << "0.00 KB" << "0 byte";
        QTest::newRow("512") << 512ULL << "512 byte" << "0.51 KB" << "512 byte";
        QTest::newRow("999") << 999ULL << "999 byte" << "1.00 KB" << "999 byte";
        QTest::newRow("1000") << 1000ULL << "1.00 KB" << "1.00 KB" << "1.00 KB";
        QTest::newRow("999999") << 999999ULL << "1000.00 KB" << "1000.00 KB" << "1000.00 KB";
        QTest::newRow("1e6") << 1000000ULL << "1.00 MB" << "1.00 MB" << "1.00 MB";
        QTest::newRow("999999999") << 999999999ULL << "1000.00 MB" << "1000.00 MB" << "1000.00 MB";
        QTest::newRow("1.5e9") << 1500000000ULL << "1.50 GB" << "1.50 GB" << "1.50 GB";
        QTest::newRow("1e12") << 1000000000000ULL << "1.00 TB" << "1000.00 GB" << "1000.00 GB";
        QTest::newRow("1.5e12") << 1500000000000ULL << "1.50 TB" << "1500.00 GB" << "1500.00 GB";
        QTest::newRow("2.5e12") << 2500000000000ULL << "2.50 TB" << "2500.00 GB" << "2500.00 GB";
    }

    void sizeTexts()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(QString, screens);
        QFETCH(QString, uninstall);
        QFETCH(QString, volumes);
        QCOMPARE(SizeText::byteToSizeWithByte(bytes), screens);
        QCOMPARE(CommUti::longlongDiskSize(qint64(bytes)), screens);
        QCOMPARE(CommUti::convertVolSpace(bytes), uninstall);
        QCOMPARE(SizeText::convertSize2String(bytes), volumes);
    }

    // A signed count below zero (a size that could not be measured) stays a
    // byte count instead of climbing the unit ladder.
    void negativeDiskSize()
    {
        QCOMPARE(CommUti::longlongDiskSize(-1), QStringLiteral("-1 byte"));
        QCOMPARE(CommUti::longlongDiskSize(-1500000), QStringLiteral("-1500000 byte"));
    }

    void sizeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qulonglong>("commUti");
        QTest::addColumn<qulonglong>("publicUtilities");
        QTest::newRow("empty") << "" << 0ULL << 0ULL;
        QTest::newRow("null") << QString() << 0ULL << 0ULL;
        QTest::newRow("1.50 GB") << "1.50 GB" << 1500000000ULL << 1500000000ULL;
        QTest::newRow("12 KB") << "12 KB" << 12000ULL << 12000ULL;
        QTest::newRow("0.51 KB") << "0.51 KB" << 510ULL << 510ULL;
        QTest::newRow("3.00 MB") << "3.00 MB" << 3000000ULL << 3000000ULL;
        // 10^12 is a single-precision constant, so whole terabytes come out a little short.
        QTest::newRow("2.00 TB") << "2.00 TB" << 1999999991808ULL << 1999999991808ULL;
        QTest::newRow("3.00 PB") << "3.00 PB" << 0ULL << 0ULL;
        QTest::newRow("0.00 KB") << "0.00 KB" << 0ULL << 0ULL;
        QTest::newRow("garbage") << "abc" << 0ULL << 0ULL;
    }

    void sizeFromText()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, commUti);
        QFETCH(qulonglong, publicUtilities);
        QCOMPARE(qulonglong(CommUti::volSpaceFromString(text)), commUti);
        QCOMPARE(qulonglong(PublicUtilities::volSpaceFromString(text)), publicUtilities);
    }

    void writingOneKeyKeepsTheOthers()
    {
        const std::optional<QVariantMap> before = Plist::readDictionary(PublicUtilities::settingsFilePath());
        QVERIFY(before);
        QVERIFY(before->contains(QStringLiteral("Link")));
        PublicUtilities::writeUpDataHistoryStr(QStringLiteral("WipeFileHistory"), QStringLiteral("1"));
        const std::optional<QVariantMap> after = Plist::readDictionary(PublicUtilities::settingsFilePath());
        QVERIFY(after);
        QCOMPARE(after->value(QStringLiteral("WipeFileHistory")).toString(), QStringLiteral("1"));
        QVariantMap expected = *before;
        expected.insert(QStringLiteral("WipeFileHistory"), QStringLiteral("1"));
        QCOMPARE(*after, expected);
    }

    void valuesOfEveryTypeSurviveARoundTrip()
    {
        QVariantMap dict{{QStringLiteral("int"), qint64(-7)},
                         {QStringLiteral("big"), qint64(2500000000000LL)},
                         {QStringLiteral("text"), QStringLiteral("磁盘 \"name\";'x'")},
                         {QStringLiteral("flag"), true},
                         {QStringLiteral("real"), 1.25},
                         {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(2)}},
                         {QStringLiteral("data"), QByteArray("\x00\x01\x02", 3)}};
        const QString path = TestSupport::homeDir() + QStringLiteral("/roundtrip.plist");
        QVERIFY(Plist::writeDictionary(path, dict));
        const std::optional<QVariantMap> back = Plist::readDictionary(path);
        QVERIFY(back);
        QCOMPARE(*back, dict);
    }

    void missingFileReadsAsNothingAndDropsWrites()
    {
        QFile::remove(PublicUtilities::settingsFilePath());
        QVERIFY(!PublicUtilities::getUpDataHistoryStr(QStringLiteral("VersionCheck")).isValid());
        PublicUtilities::writeUpDataHistoryStr(QStringLiteral("WipeFileHistory"), QStringLiteral("1"));
        QVERIFY(!QFile::exists(PublicUtilities::settingsFilePath()));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("SupportTeam")), QString());
        QVERIFY(!LinkLookup::open(QStringLiteral("SupportTeam")));
        QCOMPARE(CommUti::getBoldFontName(), QString());
    }

    void unreadableFileReadsAsNothing()
    {
        QFile f(PublicUtilities::settingsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is not a property list");
        f.close();
        QVERIFY(!PublicUtilities::getUpDataHistoryStr(QStringLiteral("Link")).isValid());
        PublicUtilities::writeUpDataHistoryStr(QStringLiteral("FontBold"), QStringLiteral("X"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("this is not a property list"));
    }

    void linkLookup()
    {
        QVariantMap dict = *Plist::readDictionary(PublicUtilities::settingsFilePath());
        QVariantMap links{{QStringLiteral("SupportTeam"), QStringLiteral("https://example.invalid/support")},
                          {QStringLiteral("UpdateURL"), QString()},
                          {QStringLiteral("Odd"), qint64(3)}};
        dict.insert(QStringLiteral("Link"), links);
        QVERIFY(Plist::writeDictionary(PublicUtilities::settingsFilePath(), dict));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("SupportTeam")), QStringLiteral("https://example.invalid/support"));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("UpdateURL")), QString());
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("Missing")), QString());
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("Odd")), QString());
        QVERIFY(!LinkLookup::open(QStringLiteral("UpdateURL")));
    }

    void versionCheckReadsAsInteger_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << QVariant(qint64(12)) << qint64(12);
        QTest::newRow("text") << QVariant(QStringLiteral("13")) << qint64(13);
        QTest::newRow("missing") << QVariant() << qint64(0);
        QTest::newRow("junk") << QVariant(QStringLiteral("x")) << qint64(0);
    }

    void versionCheckReadsAsInteger()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, value);
        QCOMPARE(PublicUtilities::integerValue(stored), value);
    }

    void fontNamesAreStored()
    {
        CommUti::writRegularFont(QStringLiteral("Noto Sans CJK SC"));
        CommUti::writBoldFont(QStringLiteral("Noto Sans CJK SC Bold"));
        QCOMPARE(CommUti::getRegularFontName(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(CommUti::getBoldFontName(), QStringLiteral("Noto Sans CJK SC Bold"));
        QCOMPARE(CommUti::getLightFontName(), QString());
    }

    void systemVersionIsMajorTimesHundredPlusMinor()
    {
        unsigned major = 0, minor = 0, bugFix = 0;
        PublicUtilities::getSystemVersionMajorMinorBugFix(&major, &minor, &bugFix);
        QVERIFY(major > 0);
        QCOMPARE(PublicUtilities::getSystemVersion(), int(major * 100 + minor));
        PublicUtilities::getSystemVersionMajorMinorBugFix(nullptr, nullptr, nullptr);
    }
};

DRAVONI_TEST_MAIN(TestSettings, QCoreApplication)
#include "tst_settings.moc"
