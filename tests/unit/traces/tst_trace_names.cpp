// How traces name a file: the URI GLib makes, what a URI or a trashinfo path
// decodes to, and which chosen entry a named path belongs to.
#include "TestSupport.h"

#include "core/traces/ChosenPaths.h"
#include "core/traces/FileUri.h"
#include "core/traces/TrashCopies.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

using namespace traces;

namespace {

// GLib's own answer for each path, from its Python binding.
std::optional<QList<QByteArray>> glibUris(const QList<QByteArray> &paths)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys\n"
                                                   "from gi.repository import GLib\n"
                                                   "for h in sys.stdin.read().split():\n"
                                                   "    print(GLib.filename_to_uri(bytes.fromhex(h), None))\n")});
    if (!py.waitForStarted())
        return std::nullopt;
    QByteArray in;
    for (const QByteArray &p : paths)
        in += p.toHex() + '\n';
    py.write(in);
    py.closeWriteChannel();
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return std::nullopt;
    QList<QByteArray> out = py.readAllStandardOutput().split('\n');
    out.removeLast();
    return out;
}

} // namespace

class TestTraceNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Thumbnails are found by the MD5 of this spelling: one byte escaped
    // otherwise than GLib escapes it, and every thumbnail of such a file
    // stays behind.
    void fileUriIsGlibsSpelling()
    {
        QList<QByteArray> paths{"/home/u/photo a;[1] 中.png",
                                "/home/u/100% real#?.txt",
                                "/a/!$&'()*+,-.:=@_~",
                                "/tab\there/new\nline",
                                "/\xff\xfe not utf-8",
                                "/a/./b/../c//d",
                                "/"};
        QByteArray everyByte("/");
        for (int b = 1; b < 256; ++b) {
            if (b != '/')
                everyByte.append(char(b));
        }
        paths << everyByte;
        const std::optional<QList<QByteArray>> glib = glibUris(paths);
        if (!glib)
            QSKIP("python3-gi is not installed");
        QCOMPARE(glib->size(), paths.size());
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(fileUri(paths.at(i)), glib->at(i));
        QCOMPARE(thumbnailName(glib->first()),
                 QCryptographicHash::hash(glib->first(), QCryptographicHash::Md5).toHex() + ".png");
    }

    void fileUrisDecodeToTheirPath_data()
    {
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<bool>("names");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("GLib's spelling") << QByteArray("file:///home/u/a%20b%3B%5B1%5D%E4%B8%AD") << true
                                         << QByteArray("/home/u/a b;[1]中");
        QTest::newRow("left unescaped") << QByteArray("file:///home/u/a b;[1]中") << true
                                        << QByteArray("/home/u/a b;[1]中");
        QTest::newRow("lower-case hex") << QByteArray("file:///x/%e4%b8%ad") << true << QByteArray("/x/中");
        QTest::newRow("localhost") << QByteArray("file://localhost/etc/x") << true << QByteArray("/etc/x");
        QTest::newRow("another host") << QByteArray("file://server/etc/x") << false << QByteArray();
        QTest::newRow("another scheme") << QByteArray("smb:///etc/x") << false << QByteArray();
        QTest::newRow("escaped slash") << QByteArray("file:///home/u%2F..%2Fetc") << false << QByteArray();
        QTest::newRow("escaped NUL") << QByteArray("file:///a%00b") << false << QByteArray();
        QTest::newRow("broken escape") << QByteArray("file:///a%4") << false << QByteArray();
        QTest::newRow("not hex") << QByteArray("file:///a%zz") << false << QByteArray();
        QTest::newRow("query") << QByteArray("file:///a?b") << false << QByteArray();
        QTest::newRow("relative") << QByteArray("file:a/b") << false << QByteArray();
    }
    void fileUrisDecodeToTheirPath()
    {
        QFETCH(QByteArray, uri);
        QFETCH(bool, names);
        QFETCH(QByteArray, path);
        const std::optional<QByteArray> got = pathFromFileUri(uri);
        QCOMPARE(got.has_value(), names);
        if (names)
            QCOMPARE(*got, path);
    }

    void everyPathSurvivesItsUri()
    {
        for (int round = 0; round < 200; ++round) {
            QByteArray path("/");
            for (int i = 0; i < 40; ++i) {
                char c = char(1 + std::rand() % 255);
                path.append(c);
            }
            QCOMPARE(pathFromFileUri(fileUri(path)).value_or(QByteArray()), path);
        }
    }

    // Only what is the chosen path, or lies below a chosen folder, belongs
    // to it; a name that merely begins the same never does.
    void pathsBelongOnlyToWhatWasChosen_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("entry");
        QTest::newRow("the file") << QByteArray("/home/u/photo.png") << 0;
        QTest::newRow("its resolved spelling") << QByteArray("/data/u/photo.png") << 0;
        QTest::newRow("a longer name") << QByteArray("/home/u/photo.png.bak") << -1;
        QTest::newRow("a shorter name") << QByteArray("/home/u/photo.pn") << -1;
        QTest::newRow("below the file") << QByteArray("/home/u/photo.png/x") << -1;
        QTest::newRow("the folder") << QByteArray("/home/u/Docs") << 1;
        QTest::newRow("inside the folder") << QByteArray("/home/u/Docs/a/b.txt") << 1;
        QTest::newRow("a look-alike folder") << QByteArray("/home/u/Docs2/a.txt") << -1;
        QTest::newRow("above the folder") << QByteArray("/home/u") << -1;
        QTest::newRow("doubled slashes") << QByteArray("/home//u/./Docs/a.txt") << 1;
        QTest::newRow("dot-dot") << QByteArray("/home/u/Docs/../photo.png") << -1;
        QTest::newRow("a mount inside") << QByteArray("/home/u/Docs/usb/a.txt") << -1;
        QTest::newRow("the mount point") << QByteArray("/home/u/Docs/usb") << -1;
        QTest::newRow("beside the mount") << QByteArray("/home/u/Docs/usb2") << 1;
        QTest::newRow("relative") << QByteArray("home/u/photo.png") << -1;
    }
    void pathsBelongOnlyToWhatWasChosen()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, entry);
        ChosenPaths chosen;
        chosen.add(0, "/home/u/photo.png", false);
        chosen.add(0, "/data/u/photo.png", false);
        chosen.add(1, "/home/u/Docs/", true);
        chosen.exclude("/home/u/Docs/usb");
        QCOMPARE(chosen.entryOf(path), entry);
    }

    void trashInfoIsReadExactly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("as gio writes it")
            << QByteArray("[Trash Info]\nPath=/home/u/a%20b%3B%5B1%5D%E4%B8%AD.png\nDeletionDate=2027-01-04T19:54:13\n")
            << true << QByteArray("/home/u/a b;[1]中.png");
        QTest::newRow("relative, in a volume's trash")
            << QByteArray("[Trash Info]\nPath=Docs/x.txt\n") << true << QByteArray("Docs/x.txt");
        QTest::newRow("CRLF") << QByteArray("[Trash Info]\r\nPath=/a\r\n") << true << QByteArray("/a");
        QTest::newRow("no group") << QByteArray("Path=/a\n") << false << QByteArray();
        QTest::newRow("another group first")
            << QByteArray("[Other]\nPath=/a\n[Trash Info]\nPath=/b\n") << false << QByteArray();
        QTest::newRow("Path in a later group") << QByteArray("[Trash Info]\n[X]\nPath=/a\n") << false << QByteArray();
        QTest::newRow("two paths") << QByteArray("[Trash Info]\nPath=/a\nPath=/b\n") << false << QByteArray();
        QTest::newRow("two groups") << QByteArray("[Trash Info]\nPath=/a\n[Trash Info]\n") << false << QByteArray();
        QTest::newRow("broken escape") << QByteArray("[Trash Info]\nPath=/a%2\n") << false << QByteArray();
        QTest::newRow("escaped NUL") << QByteArray("[Trash Info]\nPath=/a%00b\n") << false << QByteArray();
        QTest::newRow("a key that only begins so") << QByteArray("[Trash Info]\nPathX=/a\n") << false << QByteArray();
    }
    void trashInfoIsReadExactly()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QFETCH(QByteArray, path);
        const std::optional<TrashInfo> info = parseTrashInfo(content);
        QCOMPARE(info.has_value(), valid);
        if (valid)
            QCOMPARE(info->path, path);
    }
};

DRAVONI_TEST_MAIN(TestTraceNames, QCoreApplication)
#include "tst_trace_names.moc"
