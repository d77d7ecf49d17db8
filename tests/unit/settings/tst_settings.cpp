/*
 * Checks how settings are read, written and turned into text, with most cases starting from a
 * fresh copy of a base property list that init() puts at SettingsFile::path(). Tests change or
 * damage that file and then ask SettingsFile or LinkLookup for values. Several also read it with
 * Plist directly, so that what is on disk is compared and not only what the accessors report. The
 * two builders at the top produce lists of a chosen nesting depth for the depth limit test. Size
 * texts, version numbers and integer conversion are checked on plain values without the file.
 */
#include "TestSupport.h"

#include "core/settings/LinkLookup.h"
#include "core/settings/Plist.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/SizeText.h"
#include "core/settings/UserDefaults.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace {

// depth nested arrays inside the root dictionary, as XML.
QByteArray deepXml(int depth)
{
    // The root dictionary counts as the first level, so the loops start at 1 and add depth - 1
    // arrays: depth 3 gives the dictionary and two arrays, the inner one empty. depth must be at
    // least 2, or the key has no value.
    QByteArray s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 1; i < depth; ++i)
        s += "<array>";
    for (int i = 1; i < depth; ++i)
        s += "</array>";
    return s + "</dict></plist>\n";
}

// Appends the low width bytes of v, highest byte first, as binary property lists store their
// numbers: v = 0x0102 with width 4 gives 00 00 01 02. Higher bits that do not fit in width are
// dropped.
void appendBE(QByteArray *out, quint64 v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out->append(char((v >> (8 * i)) & 0xFF));
}

// The same as a binary list: a dictionary holding a chain of one-item arrays.
QByteArray deepBinary(int depth)
{
    // Objects: 0 the root dictionary, 1 its key, 2... the arrays.
    const int objects = depth + 1;
    QByteArray out("bplist00");
    QList<quint64> offsets;
    // Each offset is taken before its object is appended, so it points at the object's marker
    // byte. The header takes 8 bytes, the dictionary 9 and the key 2, which puts the objects at 8,
    // 17, 19 and then every 5 bytes.
    offsets << quint64(out.size());
    // The high half of a marker byte is the type and the low half the count: D1 is a dictionary
    // with one entry. The key reference comes first, then the value reference, here objects 1 and
    // 2. References are 4 bytes wide because 100,000 objects do not fit in two.
    out.append(char(0xD1));
    appendBE(&out, 1, 4);
    appendBE(&out, 2, 4);
    offsets << quint64(out.size());
    // 0x51 marks an ASCII string of one character.
    out.append(char(0x51)).append('k');
    for (int i = 2; i < objects; ++i) {
        offsets << quint64(out.size());
        // Every array refers to the next object, and the last one is empty, which ends the chain.
        // With depth 3 there are four objects: array 2 holds array 3, and array 3 holds nothing.
        if (i + 1 < objects) {
            out.append(char(0xA1));
            appendBE(&out, quint64(i + 1), 4);
        } else {
            out.append(char(0xA0));
        }
    }
    // Must be taken before the offsets are appended, since the trailer has to name the place where
    // the table starts.
    const quint64 table = quint64(out.size());
    for (quint64 o : offsets)
        appendBE(&out, o, 4);
    // The trailer is the last 32 bytes: six zero bytes, the width of an offset, the width of a
    // reference, then the object count, the root's index and the table's position at 8 bytes each.
    // The two widths must match the 4 used in the appendBE() calls above.
    out.append(QByteArray(6, '\0'));
    out.append(char(4)).append(char(4));
    appendBE(&out, quint64(objects), 8);
    appendBE(&out, 0, 8);
    appendBE(&out, table, 8);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init() and the slots ending in _data. Those
// fill a table, and the slot of the same name without the ending then runs once for each row.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and again before every data row, so no test depends on what
    // an earlier one left in the file.
    void init()
    {
        // QFile::copy() does not overwrite, so an existing file has to go first.
        QFile::remove(SettingsFile::path());
        QVERIFY(QFile::copy(TestSupport::cleanResource(QStringLiteral("DravoniBase.plist")), SettingsFile::path()));
        // QFile::copy() carries the source's permissions over; a read-only source would otherwise
        // leave a file that the tests cannot open for writing.
        QFile::setPermissions(SettingsFile::path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Whoever writes the file, in place and at once, is read: a file of the
    // same size and times as the last one read is still read again.
    void aChangeInPlaceIsSeenAtOnce()
    {
        // Reads once before any change, so the loop has an earlier result to differ from.
        QCOMPARE(SettingsFile::value(QStringLiteral("WipeFileHistory")).toString(), QStringLiteral("0"));
        // Each flag differs from the one before it, starting from the stored 0, so a stale value
        // fails in every round.
        for (const char *flag : {"1", "0", "1"}) {
            QFile f(SettingsFile::path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const qsizetype at = bytes.indexOf("<key>WipeFileHistory</key>");
            QVERIFY(at >= 0);
            // 8 is the length of the opening string tag, so value is the index of the flag
            // character itself. Only that one byte changes and the file keeps its size.
            const qsizetype value = bytes.indexOf("<string>", at) + 8;
            bytes[value] = *flag;
            // readAll() leaves the position at the end; without going back, the write would append
            // a second list.
            QVERIFY(f.seek(0));
            QCOMPARE(f.write(bytes), bytes.size());
            // Closing flushes the buffered bytes, so the next read finds them in the file.
            f.close();
            QCOMPARE(SettingsFile::value(QStringLiteral("WipeFileHistory")).toString(), QString::fromLatin1(flag));
        }
        // A file that went bad after a good read is bad, not the old one.
        QFile f(SettingsFile::path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<plist><dict><key>x");
        f.close();
        QVERIFY(!SettingsFile::value(QStringLiteral("WipeFileHistory")).isValid());
    }

    // Units step by 1000, and the unit is chosen before rounding to two decimals: 999999 is
    // 999.999 KB and shows as 1000.00 KB, not 1.00 MB. The uninstall column has no byte form, so
    // 512 becomes 0.51 KB. Only the screens column goes up to TB; the other two stop at GB.
    void sizeTexts_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<QString>("screens");   // byteToSizeWithByte and longlongDiskSize
        QTest::addColumn<QString>("uninstall"); // convertVolSpace
        QTest::addColumn<QString>("volumes");   // convertSize2String
        QTest::newRow("0") << 0ULL << "0 字节"
                           << "0.00 KB"
                           << "0 字节";
        QTest::newRow("512") << 512ULL << "512 字节"
                             << "0.51 KB"
                             << "512 字节";
        QTest::newRow("999") << 999ULL << "999 字节"
                             << "1.00 KB"
                             << "999 字节";
        QTest::newRow("1000") << 1000ULL << "1.00 KB"
                              << "1.00 KB"
                              << "1.00 KB";
        QTest::newRow("999999") << 999999ULL << "1000.00 KB"
                                << "1000.00 KB"
                                << "1000.00 KB";
        QTest::newRow("1e6") << 1000000ULL << "1.00 MB"
                             << "1.00 MB"
                             << "1.00 MB";
        QTest::newRow("999999999") << 999999999ULL << "1000.00 MB"
                                   << "1000.00 MB"
                                   << "1000.00 MB";
        QTest::newRow("1.5e9") << 1500000000ULL << "1.50 GB"
                               << "1.50 GB"
                               << "1.50 GB";
        QTest::newRow("1e12") << 1000000000000ULL << "1.00 TB"
                              << "1000.00 GB"
                              << "1000.00 GB";
        QTest::newRow("1.5e12") << 1500000000000ULL << "1.50 TB"
                                << "1500.00 GB"
                                << "1500.00 GB";
        QTest::newRow("2.5e12") << 2500000000000ULL << "2.50 TB"
                                << "2500.00 GB"
                                << "2500.00 GB";
    }

    void sizeTexts()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(QString, screens);
        QFETCH(QString, uninstall);
        QFETCH(QString, volumes);
        QCOMPARE(SizeText::byteToSizeWithByte(bytes), screens);
        // This function takes a signed count, unlike the others; the largest row is far below the
        // limit of qint64.
        QCOMPARE(SizeText::longlongDiskSize(qint64(bytes)), screens);
        QCOMPARE(SizeText::convertVolSpace(bytes), uninstall);
        QCOMPARE(SizeText::convertSize2String(bytes), volumes);
    }

    // A signed count below zero (a size that could not be measured) stays a
    // byte count instead of climbing the unit ladder.
    void negativeDiskSize()
    {
        QCOMPARE(SizeText::longlongDiskSize(-1), QStringLiteral("-1 字节"));
        // Choosing the unit by magnitude would give -1.50 MB here, which the -1 case alone would
        // not show.
        QCOMPARE(SizeText::longlongDiskSize(-1500000), QStringLiteral("-1500000 字节"));
    }

    // Both modes must give the same count for all these texts. In the terabyte row the
    // single-precision constant nearest to 10^12 is 999999995904, and twice that is the expected
    // 1999999991808.
    void sizeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qulonglong>("commUti");
        QTest::addColumn<qulonglong>("publicUtilities");
        QTest::newRow("empty") << "" << 0ULL << 0ULL;
        QTest::newRow("null") << QString() << 0ULL << 0ULL;
        QTest::newRow("1.50 GB") << "1.50 GB" << 1500000000ULL << 1500000000ULL;
        QTest::newRow("12 KB") << "12 KB" << 12000ULL << 12000ULL;
        // The text has already lost its rounding: 512 bytes are shown as 0.51 KB and come back as
        // 510.
        QTest::newRow("0.51 KB") << "0.51 KB" << 510ULL << 510ULL;
        QTest::newRow("3.00 MB") << "3.00 MB" << 3000000ULL << 3000000ULL;
        // 10^12 is a single-precision constant, so whole terabytes come out a little short.
        QTest::newRow("2.00 TB") << "2.00 TB" << 1999999991808ULL << 1999999991808ULL;
        // A unit above TB gives 0, not the bare number 3.
        QTest::newRow("3.00 PB") << "3.00 PB" << 0ULL << 0ULL;
        QTest::newRow("0.00 KB") << "0.00 KB" << 0ULL << 0ULL;
        QTest::newRow("garbage") << "abc" << 0ULL << 0ULL;
    }

    void sizeFromText()
    {
        QFETCH(QString, text);
        QFETCH(qulonglong, commUti);
        QFETCH(qulonglong, publicUtilities);
        QCOMPARE(qulonglong(SizeText::sizeFromText(text, SizeText::BlankAndUnit)), commUti);
        QCOMPARE(qulonglong(SizeText::sizeFromText(text, SizeText::UnitOnly)), publicUtilities);
    }

    void writingOneKeyKeepsTheOthers()
    {
        const std::optional<QVariantMap> before = Plist::readDictionary(SettingsFile::path());
        QVERIFY(before);
        // Makes sure there is another entry to lose; otherwise the comparison below could pass
        // without proving much.
        QVERIFY(before->contains(QStringLiteral("Link")));
        QVERIFY(SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("1")));
        const std::optional<QVariantMap> after = Plist::readDictionary(SettingsFile::path());
        QVERIFY(after);
        QCOMPARE(after->value(QStringLiteral("WipeFileHistory")).toString(), QStringLiteral("1"));
        // Comparing whole dictionaries catches entries that were lost, added or altered, not just
        // the one written.
        QVariantMap expected = *before;
        expected.insert(QStringLiteral("WipeFileHistory"), QStringLiteral("1"));
        QCOMPARE(*after, expected);
    }

    void valuesOfEveryTypeSurviveARoundTrip()
    {
        // The big number needs more than 32 bits, and the text mixes quotes with non-ASCII
        // characters. The data starts with a NUL byte, so its length of 3 is given explicitly;
        // without it the array would be empty.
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
        QFile::remove(SettingsFile::path());
        QVERIFY(!SettingsFile::value(QStringLiteral("VersionCheck")).isValid());
        QVERIFY(!SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("1")));
        // The refused write must not create a file holding just the one key.
        QVERIFY(!QFile::exists(SettingsFile::path()));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("SupportTeam")), QString());
        QVERIFY(!LinkLookup::open(QStringLiteral("SupportTeam")));
        QCOMPARE(SettingsFile::boldFontName(), QString());
    }

    void unreadableFileReadsAsNothing()
    {
        QFile f(SettingsFile::path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("this is not a property list");
        f.close();
        QVERIFY(!SettingsFile::value(QStringLiteral("Link")).isValid());
        // Starting again from an empty dictionary would replace the user's file, so the write has
        // to fail and the bytes must stay as they were.
        QVERIFY(!SettingsFile::setValue(QStringLiteral("FontBold"), QStringLiteral("X")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("this is not a property list"));
    }

    void nestingBeyondTheLimitIsCorrupt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        // The rows at the limit and one past it pin the bound exactly, with the root dictionary
        // counted as a level.
        QTest::newRow("xml at the limit") << deepXml(Plist::kMaxDepth) << true;
        QTest::newRow("xml one deeper") << deepXml(Plist::kMaxDepth + 1) << false;
        QTest::newRow("xml 100,000 deep") << deepXml(100000) << false;
        QTest::newRow("binary at the limit") << deepBinary(Plist::kMaxDepth) << true;
        QTest::newRow("binary one deeper") << deepBinary(Plist::kMaxDepth + 1) << false;
        QTest::newRow("binary 100,000 deep") << deepBinary(100000) << false;
        // The whole list is 136 bytes. The first 40 end among the arrays, so the offset table and
        // the trailer are gone.
        QTest::newRow("binary cut short") << deepBinary(10).left(40) << false;
    }

    void nestingBeyondTheLimitIsCorrupt()
    {
        // Must not crash (the reader and libplist recurse), and a file that
        // is too deep is reported as bad: not as missing, not as empty.
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const QString path = SettingsFile::path();
        {
            // The inner block closes the file, and so flushes it, before it is read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        // Starts as a status that no row expects, so a reader that leaves it unset fails.
        Plist::ReadStatus status = Plist::ReadStatus::Missing;
        const std::optional<QVariantMap> dict = Plist::readDictionary(path, &status);
        QCOMPARE(bool(dict), readable);
        QCOMPARE(status, readable ? Plist::ReadStatus::Ok : Plist::ReadStatus::Corrupt);
        // Cleared here so that the message looked for below comes from SettingsFile::value() and
        // not from the direct read above.
        TestSupport::clearLog();
        // Both builders use k as the root key.
        QCOMPARE(SettingsFile::value(QStringLiteral("k")).isValid(), readable);
        if (readable)
            return;
        QVERIFY(TestSupport::logLines().join(QLatin1Char('\n')).contains(QLatin1String("corrupt")));
        // A write is refused and leaves the bad file for the user to see.
        QVERIFY(!SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("1")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void oversizedListIsCorrupt()
    {
        // A valid list that is too big: a long string in the root dictionary.
        QByteArray big = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>";
        // The text alone is kMaxBytes long, so the tags around it take the list past that size.
        big += QByteArray(Plist::kMaxBytes, 'x');
        big += "</string></dict></plist>";
        QVERIFY(!Plist::parse(big));
        const QString path = TestSupport::homeDir() + QStringLiteral("/big.plist");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(big), big.size());
        f.close();
        // Starts as Ok, so the failed read has to set it.
        Plist::ReadStatus status = Plist::ReadStatus::Ok;
        QVERIFY(!Plist::readDictionary(path, &status));
        QCOMPARE(status, Plist::ReadStatus::Corrupt);
        QFile::remove(path);
        // The status still says Corrupt from the read before, so this shows that a missing file is
        // told apart and reported anew.
        Plist::readDictionary(path, &status);
        QCOMPARE(status, Plist::ReadStatus::Missing);
    }

    void typedAccessorsKeepTheStoredForm()
    {
        // Installed files and preferences carry these keys and value forms.
        QVERIFY(SettingsFile::setWipeFileHistory(true));
        QVERIFY(SettingsFile::setWipeVolumeHistory(false));
        const std::optional<QVariantMap> d = Plist::readDictionary(SettingsFile::path());
        QVERIFY(d);
        // Compares whole variants because the type matters: a stored number 1 would also pass a
        // toString() check, but it does not equal the text 1.
        QCOMPARE(d->value(QStringLiteral("WipeFileHistory")), QVariant(QStringLiteral("1")));
        QCOMPARE(d->value(QStringLiteral("WipeVolumeHistory")), QVariant(QStringLiteral("0")));
        QVERIFY(SettingsFile::wipeFileHistory());
        QVERIFY(!SettingsFile::wipeVolumeHistory());

        UserDefaults::setEraserTimes(7);
        UserDefaults::setEraserTimesTag(6);
        // Looks up the raw keys without UserDefaults, so renaming a key or changing the domain
        // fails here.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, UserDefaults::domain());
        QCOMPARE(raw.value(QStringLiteral("EraserTimes")).toInt(), 7);
        QCOMPARE(raw.value(QStringLiteral("EraserTimesTag")).toInt(), 6);

        QFile::remove(SettingsFile::path());
        // Without a file the flag reads as off, and setting it reports failure.
        QVERIFY(!SettingsFile::wipeFileHistory());
        QVERIFY(!SettingsFile::setWipeFileHistory(true));
    }

    void linkLookup()
    {
        QVariantMap dict = *Plist::readDictionary(SettingsFile::path());
        // One usable address, one empty text and one value of the wrong type.
        QVariantMap links{{QStringLiteral("SupportTeam"), QStringLiteral("https://example.invalid/support")},
                          {QStringLiteral("UpdateURL"), QString()},
                          {QStringLiteral("Odd"), qint64(3)}};
        dict.insert(QStringLiteral("Link"), links);
        QVERIFY(Plist::writeDictionary(SettingsFile::path(), dict));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("SupportTeam")), QStringLiteral("https://example.invalid/support"));
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("UpdateURL")), QString());
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("Missing")), QString());
        // A number is not turned into the text 3; it counts as no address.
        QCOMPARE(LinkLookup::GetUrl(QStringLiteral("Odd")), QString());
        QVERIFY(!LinkLookup::open(QStringLiteral("UpdateURL")));
    }

    void versionCheckReadsAsInteger_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << QVariant(qint64(12)) << qint64(12);
        QTest::newRow("text") << QVariant(QStringLiteral("13")) << qint64(13);
        // An invalid QVariant stands for a key that is not there and reads as 0, as does text that
        // is not a number.
        QTest::newRow("missing") << QVariant() << qint64(0);
        QTest::newRow("junk") << QVariant(QStringLiteral("x")) << qint64(0);
    }

    void versionCheckReadsAsInteger()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, value);
        QCOMPARE(SettingsFile::integerValue(stored), value);
    }

    void fontNamesAreStored()
    {
        SettingsFile::setRegularFontName(QStringLiteral("Noto Sans CJK SC"));
        SettingsFile::setBoldFontName(QStringLiteral("Noto Sans CJK SC Bold"));
        QCOMPARE(SettingsFile::regularFontName(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(SettingsFile::boldFontName(), QStringLiteral("Noto Sans CJK SC Bold"));
        // This name was not set above, and reading it gives an empty text instead of falling back
        // to one of the other two.
        QCOMPARE(SettingsFile::lightFontName(), QString());
    }

    void systemVersionIsMajorTimesHundredPlusMinor()
    {
        unsigned major = 0, minor = 0, bugFix = 0;
        PublicUtilities::getSystemVersionMajorMinorBugFix(&major, &minor, &bugFix);
        QVERIFY(major > 0);
        // Version 22.4, for example, must give 22 * 100 + 4 = 2204.
        QCOMPARE(PublicUtilities::getSystemVersion(), int(major * 100 + minor));
        // Callers may pass null for the parts they do not want; this passes by not crashing.
        PublicUtilities::getSystemVersionMajorMinorBugFix(nullptr, nullptr, nullptr);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the class
// it refers to.
DRAVONI_TEST_MAIN(TestSettings, QCoreApplication)
#include "tst_settings.moc"
