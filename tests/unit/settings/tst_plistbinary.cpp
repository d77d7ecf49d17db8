// Binary property lists can carry NUL bytes inside strings and dictionary
// keys; libplist's own accessors abort the program on them. Found by fuzzing.
#include "TestSupport.h"

#include "core/settings/Plist.h"

#include <QCoreApplication>

class TestPlistBinary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A dictionary whose key holds a NUL byte, as the fuzzer found it: the
    // program must live on and read the list.
    void nulInsideKey()
    {
        const QByteArray bytes = QByteArray::fromHex(
            "62706c6973743030d20301020a516151006404a14700000000000008a7516310014a3c3f786c6d2076657273080f0f11"
            "131618571a1d1f210000000000000101000000000000000b0000000000000000000000000000002c");
        const std::optional<QVariant> v = Plist::parse(bytes);
        QVERIFY(v.has_value());
        QCOMPARE(v->typeId(), QMetaType::QVariantMap);
        QCOMPARE(v->toMap().size(), 2);
    }

    void nulInsideString()
    {
        // {"ke\0y": "v", "name": "a\0b", "n": 7} as a binary list: the string
        // value is read with its length.
        const QByteArray bytes = QByteArray::fromHex(
            "62706c6973743030d3010203040506546b650079516e546e616d655176100753610062080f14161b1d1f00000000000001"
            "01000000000000000700000000000000000000000000000023");
        const std::optional<QVariant> v = Plist::parse(bytes);
        QVERIFY(v.has_value());
        QCOMPARE(v->typeId(), QMetaType::QVariantMap);
        const QVariantMap map = v->toMap();
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.value(QStringLiteral("n")).toLongLong(), 7);
        QVERIFY(map.value(QStringLiteral("name")).toString().startsWith(QLatin1Char('a')));
        // What was read writes back as a list that reads again.
        QVERIFY(Plist::parse(Plist::toXml(*v)).has_value());
    }
};

DRAVONI_TEST_MAIN(TestPlistBinary, QCoreApplication)
#include "tst_plistbinary.moc"
