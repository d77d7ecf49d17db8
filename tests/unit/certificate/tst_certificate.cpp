/*
 * Checks erasure certificates from the recorded run to the exported JSON, HTML and PDF, mostly by
 * running the command line program as a separate process and reading its exit status and output. A
 * typical test builds a run with report(), stores it with record(), exports it under the returned
 * key and verifies the file, then alters the file or the key and expects the check to fail.
 * OpenSSL and jq serve as an independent second opinion on the signed bytes. The history database
 * is renewed before each test, while the output folder is shared, so the tests use file names of
 * their own.
 */
#include "TestSupport.h"

#include "core/certificate/CanonicalJson.h"
#include "core/certificate/Certificate.h"
#include "core/certificate/CertificateView.h"
#include "core/certificate/HistoryHtml.h"
#include "core/certificate/SigningKey.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryRunSummary.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    // Stays at -1 unless the program ended by itself, so a crash or a timeout can't pass for the
    // exit status 1 that many tests expect.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Gives the program two minutes. If it can't be started or doesn't end in time, it is killed and
// the untouched Run comes back, with status -1 and no output.
Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    // Setting an empty environment would start the child without any variables. Leaving it unset
    // lets the child inherit those of the test.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run cli(const QStringList &args, const QProcessEnvironment &env = {})
{
    return run(TestSupport::binary(QStringLiteral("dravoni-cli")), args, env);
}

// The script runs inside dir, so relative names such as signed.json land there. The status is that
// of the whole script, and a chain joined with && stops at its first failing command.
Run shell(const QString &script, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    Run r;
    p.waitForFinished(120000);
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Run exportRun(const QString &key, const QString &file, const QStringList &more = {})
{
    return cli(QStringList{QStringLiteral("history"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                           QStringLiteral("export"), key, file}
               + more);
}

// The tests rely on exit status 0 for a certificate that holds and 1 for one that doesn't, with
// the verdict on standard output.
Run verify(const QString &file, const QStringList &more = {})
{
    return cli(QStringList{QStringLiteral("report"), QStringLiteral("verify"), file} + more);
}

// A file that can't be opened reads as empty, so callers look for expected content instead of
// testing for an error.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncating matters where a test writes a changed version over an earlier one: a shorter text
    // would otherwise keep the old tail.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QJsonObject parse(const QByteArray &json)
{
    // Text that isn't a JSON object gives an empty object, which then fails the comparison that
    // uses it.
    return QJsonDocument::fromJson(json).object();
}

// A finished run as a workflow records it: its rows and its report. The
// strings try to break out of every format they are written in.
RunReport report(const QString &outcome, const QStringList &caveats)
{
    RunReport r;
    r.kind = QStringLiteral("WipeFile");
    r.standardIndex = 4;
    r.standardName = QStringLiteral("DoD 5220.22-M (擦除3次)");
    r.passes = {QStringLiteral("0x00"), QStringLiteral("0xFF"), QStringLiteral("random")};
    r.passesWritten = 3;
    r.verificationMethod = QStringLiteral("full read-back");
    // Any outcome other than "erased" makes a run that succeeded in part: the verification is
    // "partial", a reason is set and a second item is added below.
    r.verification = outcome == QLatin1String("erased") ? QStringLiteral("passed") : QStringLiteral("partial");
    // The offset is fixed at eight hours, so the time shown doesn't depend on the zone of the
    // machine running the test. The end is 125 seconds later, 19:56:18, which the page must call
    // "2 分 5 秒".
    r.started = QDateTime(QDate(2027, 1, 4), QTime(19, 54, 13), Qt::OffsetFromUTC, 8 * 3600);
    r.ended = r.started.addSecs(125);
    r.host = QStringLiteral("desk-07");
    r.user = QStringLiteral("alice");
    r.organisation = QStringLiteral("示例公司 & <Partners>");
    r.operatorName = QStringLiteral("Alice \"AL\" Liddell");
    r.validator = QStringLiteral("王五");
    r.destination = QStringLiteral("回收处理");
    r.toolName = QStringLiteral("Dravoni");
    r.toolVersion = QStringLiteral("1.0.0");
    r.toolBuild = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    r.outcome = outcome;
    r.reason = outcome == QLatin1String("erased") ? QString() : QStringLiteral("没有权限，被拒绝");
    r.caveats = caveats;
    RunReport::Item a;
    // The closing script tag would end the page's embedded document early if it were written there
    // unescaped.
    a.path = QStringLiteral("/home/alice/文档/报告 </script><b>.docx");
    a.size = 1200000;
    a.result = QStringLiteral("擦除成功");
    a.outcome = QStringLiteral("erased");
    a.verification = QStringLiteral("passed");
    a.passesWritten = 3;
    a.traces = {{QStringLiteral("thumbnails"), 3}, {QStringLiteral("trashCopies"), 1}};
    r.items << a;
    // This item has index 1, in the report as well as in the history rows. The edits at
    // "report/items/1" and "rows/1" need it, so they only work on a run that wasn't "erased".
    if (outcome != QLatin1String("erased")) {
        RunReport::Item b;
        b.path = QStringLiteral("/home/alice/locked.txt");
        b.size = 8 * 1024 * 1024;
        b.result = QStringLiteral("擦除失败");
        b.outcome = outcome == QLatin1String("cancelled") ? QStringLiteral("cancelled") : QStringLiteral("failed");
        b.reason = QStringLiteral("没有权限，被拒绝");
        b.verification = QStringLiteral("not done");
        b.passesWritten = 0;
        b.traces = {{QStringLiteral("recentEntries"), 2}};
        r.items << b;
    }
    RunReport::Medium m;
    m.node = QStringLiteral("/dev/sdb1");
    m.disk = QStringLiteral("/dev/sdb");
    m.type = QStringLiteral("USB flash");
    m.vendor = QStringLiteral("ACME");
    m.model = QStringLiteral("Stick 3000");
    m.serial = QStringLiteral("SN-0042");
    // Larger than 32 bits can hold, so it also shows that sizes survive the way through JSON as
    // whole numbers.
    m.size = qint64(31004295168);
    m.interfaceName = QStringLiteral("USB");
    r.media << m;
    return r;
}

// Records the run and returns its key.
QString record(const RunReport &r)
{
    QList<HistoryRow> rows;
    QStringList results;
    for (const RunReport::Item &i : r.items) {
        // Each row starts out as failed and gets its real result from completeRun(), so the two
        // lists must have the same order and length.
        rows << HistoryRow{i.path, r.standardName, QStringLiteral("擦除失败")};
        results << i.result;
    }
    DoDataBase &store = DoDataBase::returnDoDataBase();
    RecordedRun recorded;
    // The order is fixed: beginRun() fills in recorded, which the two later calls need to find the
    // run. The first failure skips the rest and gives a null string, which callers test with
    // isEmpty().
    if (!store.beginRun(QStringLiteral("WipeFile"), rows, &recorded).ok() || !store.completeRun(recorded, results).ok()
        || !store.storeReport(recorded.timeKey, r).ok())
        return QString();
    return recorded.timeKey;
}

// Verifies a JSON certificate with nothing but the tools any machine has,
// as the README shows it: the signed bytes, the key and the signature
// taken out with jq, checked by OpenSSL. Exit status of openssl.
int opensslVerify(const QString &json, const QString &dir)
{
    // With -c, -S and -j, jq prints compact JSON with sorted members and no newline at the end,
    // which is the form that was signed. One extra byte would make the check fail. Ed25519 takes
    // the message itself and not a digest of it, hence -rawin. The public key comes out of the
    // document, so this shows that document and key agree, not whose key it is.
    return shell(QStringLiteral("jq -cjS 'del(.signature)' '%1' > signed.json"
                                " && jq -r .signature.publicKey '%1' > key.pem"
                                " && jq -r .signature.value '%1' | base64 -d > signature.bin"
                                " && openssl pkeyutl -verify -pubin -inkey key.pem -rawin -in signed.json"
                                " -sigfile signature.bin")
                     .arg(json),
                 dir)
        .status;
}

bool haveTools(const QStringList &tools)
{
    for (const QString &t : tools) {
        if (QStandardPaths::findExecutable(t).isEmpty())
            return false;
    }
    return true;
}

// pdftotext breaks lines and spaces words by their place on the page. Removing all white space
// from both sides leaves only the characters to compare.
QString squeezed(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

} // namespace

class TestCertificate : public QObject
{
    Q_OBJECT

    QTemporaryDir out{TestSupport::homeDir() + QStringLiteral("/cert-XXXXXX")};

private Q_SLOTS:
    // Runs before each test function and each data row, so a run recorded by one can't turn up in
    // another.
    void init() { QVERIFY(TestSupport::freshHistoryDatabase()); }

    void canonicalForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("canonical");
        QTest::newRow("members sorted, no blanks")
            << QByteArray("{ \"b\": 1, \"a\": [true, false, null], \"c\": {\"z\": \"\", \"y\": 2} }")
            << QByteArray("{\"a\":[true,false,null],\"b\":1,\"c\":{\"y\":2,\"z\":\"\"}}");
        // 31004295168 must come out digit by digit. A form with an exponent would be the same
        // number but different bytes, and the signature covers bytes.
        QTest::newRow("whole numbers as digits")
            << QByteArray("{\"n\":31004295168,\"m\":-1,\"z\":0}") << QByteArray("{\"m\":-1,\"n\":31004295168,\"z\":0}");
        // Of the escapes read here, the slash and U+007F come out as plain characters, while the
        // quote, the backslash and the control characters stay escaped, with the short forms for
        // newline and tab.
        QTest::newRow("only the escapes JSON needs") << QByteArray("{\"s\":\"a\\\"b\\\\c\\/d\\u0001\\n\\t\\u007f\"}")
                                                     << QByteArray("{\"s\":\"a\\\"b\\\\c/d\\u0001\\n\\t\x7f\"}");
        // The two surrogate escapes are one character, U+1F600, and must come out as its four
        // UTF-8 bytes, not as two separate halves.
        QTest::newRow("text as UTF-8, also outside the basic plane")
            << QByteArray("{\"s\":\"文件 \\ud83d\\ude00 <x>&\"}") << QByteArray("{\"s\":\"文件 😀 <x>&\"}");
    }
    void canonicalForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, canonical);
        QCOMPARE(CanonicalJson::serialize(parse(json)), canonical);
        // The page's copy parses back to the same value, and holds no markup.
        const QByteArray forHtml = CanonicalJson::serializeForHtml(parse(json));
        // Inside a script element a literal "</script>" would end the document early, so these
        // characters may appear only as escapes. The next comparison shows that the escapes change
        // the spelling and not the value.
        QVERIFY(!forHtml.contains('<') && !forHtml.contains('>') && !forHtml.contains('&'));
        QCOMPARE(CanonicalJson::serialize(parse(forHtml)), canonical);
    }

    // What the README tells a reader to run rebuilds exactly the bytes that
    // were signed, and only those verify.
    void verifiesWithOpensslAlone()
    {
        if (!haveTools({QStringLiteral("jq"), QStringLiteral("openssl"), QStringLiteral("base64")}))
            QSKIP("jq, openssl or base64 is not installed");
        // The quote, tab and backslash in this caveat must be escaped by jq just as the program's
        // own serializer does it, or the two byte strings differ.
        const QString key = record(report(QStringLiteral("failed"), {QStringLiteral("闪存设备：\"备用区域\"\t\\")}));
        QVERIFY(!key.isEmpty());
        const QString json = out.filePath(QStringLiteral("openssl.json"));
        QCOMPARE(exportRun(key, json).status, 0);
        QCOMPARE(shell(QStringLiteral("jq -cjS 'del(.signature)' '%1'").arg(json), out.path()).out,
                 Certificate::signedBytes(parse(readFile(json))));
        QCOMPARE(opensslVerify(json, out.path()), 0);
        // The page and the PDF carry the same document, for the same check.
        const QString page = out.filePath(QStringLiteral("openssl.html"));
        QCOMPARE(exportRun(key, page).status, 0);
        // The sed script prints the line after the one that carries the id. The page must
        // therefore keep the whole document on a single line of its own, directly below the
        // opening tag.
        QCOMPARE(shell(QStringLiteral("sed -n '/id=\"dravoni-certificate\"/{n;p;}' '%1' > from-page.json").arg(page),
                       out.path())
                     .status,
                 0);
        QCOMPARE(opensslVerify(out.filePath(QStringLiteral("from-page.json")), out.path()), 0);
        if (haveTools({QStringLiteral("pdfdetach")})) {
            const QString pdf = out.filePath(QStringLiteral("openssl.pdf"));
            QCOMPARE(exportRun(key, pdf).status, 0);
            QCOMPARE(
                shell(QStringLiteral("pdfdetach -savefile dravoni-certificate.json -o from-pdf.json '%1'").arg(pdf),
                      out.path())
                    .status,
                0);
            QCOMPARE(opensslVerify(out.filePath(QStringLiteral("from-pdf.json")), out.path()), 0);
        }
        // The fingerprint is that of the key's DER form, as OpenSSL computes it.
        const Run fingerprint = shell(
            QStringLiteral("jq -r .signature.publicKey '%1' | openssl pkey -pubin -outform DER | sha256sum").arg(json),
            out.path());
        // sha256sum prints 64 hex digits followed by a file name, and only the digits belong to
        // the fingerprint.
        QCOMPARE(QStringLiteral("SHA256:") + QString::fromLatin1(fingerprint.out.left(64)),
                 parse(readFile(json))
                     .value(QStringLiteral("signature"))
                     .toObject()
                     .value(QStringLiteral("fingerprint"))
                     .toString());
    }

    // Every edit of a field, of the signature or of the key fails the check,
    // which names the field where it can, and fails OpenSSL's check too.
    void tamperingFails_data()
    {
        QTest::addColumn<QString>("path"); // in the document, "/"-separated; arrays by index
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("named");      // what the check must name; empty: no field
        QTest::addColumn<bool>("contentSigned"); // OpenSSL's check covers the edit
        QTest::newRow("an item's result")
            << "report/items/1/result" << QJsonValue(QStringLiteral("擦除成功")) << "report.items[1]" << true;
        QTest::newRow("a history row's result")
            << "rows/1/result" << QJsonValue(QStringLiteral("擦除成功")) << "rows[1]" << true;
        QTest::newRow("the device's serial") << "report/media/0/serial" << QJsonValue(QStringLiteral("SN-0043"))
                                             << "report.media[0].serial (介质 1 的序列号)" << true;
        QTest::newRow("the standard") << "report/standard/name" << QJsonValue(QStringLiteral("Gutmann"))
                                      << "report.standard.name (擦除标准)" << true;
        QTest::newRow("the operator") << "report/operator" << QJsonValue(QStringLiteral("Mallory"))
                                      << "report.operator (操作人)" << true;
        QTest::newRow("another host") << "report/host" << QJsonValue(QStringLiteral("elsewhere"))
                                      << "report.host (主机)" << true;
        // An empty array takes the place of one caveat, so the check has to name an entry that no
        // longer exists.
        QTest::newRow("a caveat left out")
            << "report/caveats" << QJsonValue(QJsonArray()) << "report.caveats[0] (第 1 条警告): removed" << true;
        QTest::newRow("a field added") << "note" << QJsonValue(QStringLiteral("x")) << "note: added" << true;
        // "flip" is not written into the document. It tells the edit below to change one bit of
        // the real signature.
        QTest::newRow("the signature") << "signature/value" << QJsonValue(QStringLiteral("flip")) << QString() << true;
        // The OpenSSL check drops the whole signature object and reads only its value and public
        // key. An edit of the fingerprint or of the field digests therefore passes there, and only
        // the program's own verification must catch it.
        QTest::newRow("the fingerprint") << "signature/fingerprint" << QJsonValue(QStringLiteral("SHA256:00"))
                                         << QString() << false;
        // The path is split at slashes only, so "report.host" stays one member name inside
        // "fields".
        QTest::newRow("the field digests")
            << "signature/fields/report.host" << QJsonValue(QStringLiteral("00")) << QString() << false;
    }
    void tamperingFails()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, named);
        QFETCH(bool, contentSigned);
        const QString key = record(report(QStringLiteral("failed"), {QStringLiteral("闪存设备")}));
        QVERIFY(!key.isEmpty());
        const QString json = out.filePath(QStringLiteral("tamper.json"));
        QCOMPARE(exportRun(key, json).status, 0);
        // The untouched export must verify first; otherwise a failure further down would say
        // nothing about the edit.
        QCOMPARE(verify(json).status, 0);

        QJsonObject doc = parse(readFile(json));
        // One edit deep inside the document.
        const QStringList steps = path.split(QLatin1Char('/'));
        // Qt's JSON values are copies, so a change deep down has to be put back at each level on
        // the way up. For "report/media/0/serial" the calls pass two objects, the array and the
        // medium, return the new value at depth 4, and each caller inserts what it got. It is a
        // std::function because the lambda calls itself by name.
        std::function<QJsonValue(QJsonValue, int)> edit = [&](QJsonValue v, int depth) -> QJsonValue {
            if (depth == steps.size()) {
                // An array value, as in the caveat row, gives an empty string here and so is
                // returned as it is.
                if (value.toString() != QLatin1String("flip"))
                    return value;
                // A signature that is still valid base64, one bit off.
                QByteArray sig = QByteArray::fromBase64(v.toString().toLatin1());
                // The decoded bytes are changed rather than the base64 text, so the signature
                // keeps its length and encoding and must fail as a signature, not as malformed
                // input.
                sig[5] = char(sig[5] ^ 1);
                return QString::fromLatin1(sig.toBase64());
            }
            const QString &step = steps.at(depth);
            if (v.isArray()) {
                QJsonArray a = v.toArray();
                a[step.toInt()] = edit(a.at(step.toInt()), depth + 1);
                return a;
            }
            // A member that doesn't exist reads as undefined and is then inserted under its name,
            // which is how the row "a field added" gets its "note".
            QJsonObject o = v.toObject();
            o.insert(step, edit(o.value(step), depth + 1));
            return o;
        };
        doc = edit(doc, 0).toObject();
        const QString altered = out.filePath(QStringLiteral("altered.json"));
        QVERIFY(writeFile(altered, QJsonDocument(doc).toJson()));
        const Run checked = verify(altered);
        QCOMPARE(checked.status, 1);
        QVERIFY2(checked.out.startsWith("invalid:"), checked.out.constData());
        if (!named.isEmpty())
            QVERIFY2(checked.out.contains(named.toUtf8()), checked.out.constData());
        if (contentSigned && haveTools({QStringLiteral("jq"), QStringLiteral("openssl")}))
            QVERIFY(opensslVerify(altered, out.path()) != 0);
    }

    // A key swapped in: the signature no longer matches it; a certificate
    // signed again with another key checks against its own key, but not
    // against the key the reader trusts.
    void anotherKeyFails()
    {
        const QString key = record(report(QStringLiteral("erased"), {}));
        const QString json = out.filePath(QStringLiteral("keys.json"));
        QCOMPARE(exportRun(key, json).status, 0);
        const Run ours = cli({QStringLiteral("report"), QStringLiteral("key")});
        QCOMPARE(ours.status, 0);
        QVERIFY(ours.out.startsWith("-----BEGIN PUBLIC KEY-----"));
        // The command is meant for handing the key to others, so the private half must not appear
        // in what it prints.
        QVERIFY(!ours.out.contains("PRIVATE"));
        const QString trusted = out.filePath(QStringLiteral("trusted.pem"));
        QVERIFY(writeFile(trusted, ours.out));
        QCOMPARE(verify(json, {QStringLiteral("--key"), trusted}).status, 0);

        // Another key, as an organisation or a forger would make one.
        const QString otherKey = out.filePath(QStringLiteral("other.pem"));
        QCOMPARE(run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                 QStringLiteral("ed25519"), QStringLiteral("-out"), otherKey})
                     .status,
                 0);
        // The rights are narrowed because a key file that others can read is refused, as
        // keysAndTheirRights() shows for the installation's key.
        QVERIFY(QFile::setPermissions(otherKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const std::optional<SigningKey> other = SigningKey::loadPrivate(otherKey, true, nullptr);
        QVERIFY(other.has_value());
        QJsonObject swapped = parse(readFile(json));
        QJsonObject sig = swapped.value(QStringLiteral("signature")).toObject();
        // The key and its fingerprint agree with each other here, but the signature value is still
        // the one made with the first key, so verification has to fail on the signature itself.
        sig.insert(QStringLiteral("publicKey"), QString::fromLatin1(other->publicKeyPem()));
        sig.insert(QStringLiteral("fingerprint"), other->fingerprint());
        swapped.insert(QStringLiteral("signature"), sig);
        const QString swappedFile = out.filePath(QStringLiteral("swapped.json"));
        QVERIFY(writeFile(swappedFile, QJsonDocument(swapped).toJson()));
        QCOMPARE(verify(swappedFile).status, 1);

        QJsonObject forged = parse(readFile(json));
        QJsonObject r = forged.value(QStringLiteral("report")).toObject();
        r.insert(QStringLiteral("host"), QStringLiteral("elsewhere"));
        forged.insert(QStringLiteral("report"), r);
        // The document still carries its first signature and field digests at this point. After
        // signing it must hold together under the new key, altered host included.
        forged = Certificate::sign(forged, *other);
        const QString forgedFile = out.filePath(QStringLiteral("forged.json"));
        QVERIFY(writeFile(forgedFile, QJsonDocument(forged).toJson()));
        const Run alone = verify(forgedFile);
        // Without --key the check can only say that the document fits the key it carries. The
        // fingerprint in the output is what lets a reader notice that the key is a different one.
        QCOMPARE(alone.status, 0);
        QVERIFY(alone.out.contains(other->fingerprint().toUtf8()));
        const Run againstTrusted = verify(forgedFile, {QStringLiteral("--key"), trusted});
        QCOMPARE(againstTrusted.status, 1);
        QVERIFY2(againstTrusted.out.contains("names another key"), againstTrusted.out.constData());
        if (haveTools({QStringLiteral("jq"), QStringLiteral("openssl")})) {
            // opensslVerify() would take the key out of the document and succeed. This script is
            // the same check with the trusted key in its place.
            QVERIFY(shell(QStringLiteral("jq -cjS 'del(.signature)' forged.json > signed.json"
                                         " && jq -r .signature.value forged.json | base64 -d > signature.bin"
                                         " && openssl pkeyutl -verify -pubin -inkey trusted.pem -rawin"
                                         " -in signed.json -sigfile signature.bin"),
                          out.path())
                        .status
                    != 0);
        }
    }

    // A certificate made here checks on another machine that has nothing but
    // the public key: a home of its own, no key of its own, none made.
    void verifiesElsewhereWithOnlyThePublicKey()
    {
        const QString key = record(report(QStringLiteral("erased"), {}));
        for (const QString &name :
             {QStringLiteral("elsewhere.json"), QStringLiteral("elsewhere.html"), QStringLiteral("elsewhere.pdf")})
            QCOMPARE(exportRun(key, out.filePath(name)).status, 0);
        const QString pub = out.filePath(QStringLiteral("public.pem"));
        QVERIFY(writeFile(pub, cli({QStringLiteral("report"), QStringLiteral("key")}).out));

        QTemporaryDir other(TestSupport::homeDir() + QStringLiteral("/other-machine-XXXXXX"));
        // Starts from the current environment so that variables such as PATH remain, and then
        // moves the home, data and configuration folders, which keeps this installation's key out
        // of reach.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), other.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), other.path() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), other.path() + QStringLiteral("/.config"));
        for (const QString &name :
             {QStringLiteral("elsewhere.json"), QStringLiteral("elsewhere.html"), QStringLiteral("elsewhere.pdf")}) {
            const Run r = cli(
                {QStringLiteral("report"), QStringLiteral("verify"), out.filePath(name), QStringLiteral("--key"), pub},
                env);
            QVERIFY2(r.status == 0, (name + QStringLiteral(": ") + QString::fromUtf8(r.out + r.err)).toUtf8());
        }
        // Verifying needs no key of one's own, so it must not create one as a side effect, as the
        // first export does.
        QVERIFY(!QFileInfo::exists(other.path() + QStringLiteral("/.local/share/dravoni/signing-key.pem")));
    }

    // The page shows what was signed: a word changed on the page, or in the
    // document it carries, fails the check.
    void pageEditsFail()
    {
        const QString key = record(report(QStringLiteral("failed"), {}));
        const QString page = out.filePath(QStringLiteral("edit.html"));
        QCOMPARE(exportRun(key, page).status, 0);
        QCOMPARE(verify(page).status, 0);
        const QByteArray html = readFile(page);

        // Both edits start from the untouched page in html, so the second failure can't be a
        // leftover of the first.
        QByteArray shown = html;
        // The failed item's result in the history's rows, made a success.
        const qsizetype at = shown.indexOf("<td>擦除失败</td>");
        QVERIFY(at > 0);
        // The length is in bytes, not characters. Each of the four Chinese characters takes three
        // bytes in UTF-8, so 4 + 12 + 5 = 21 bytes are replaced.
        shown.replace(at, qsizetype(strlen("<td>擦除失败</td>")), "<td>擦除成功</td>");
        QVERIFY(writeFile(page, shown));
        Run r = verify(page);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("the page was changed after signing") && r.out.contains("擦除成功"), r.out.constData());

        QByteArray carried = html;
        // Replaces each occurrence, in the visible table as well as in the carried document. The
        // two still agree with each other, so the failure has to come from the signed content, and
        // the field digests let the check name the serial.
        carried.replace("SN-0042", "SN-0043");
        QVERIFY(writeFile(page, carried));
        r = verify(page);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("report.media[0].serial"), r.out.constData());
    }

    // The history's rows keep the layout every exported page has had, every
    // text escaped, beside the certificate's tables.
    void pageKeepsTheHistoryRows()
    {
        // The first row is the header, whose stored English titles appear on the page as 项目, 擦除标准
        // and 结果. The paths hold markup and percent signs to test the escaping.
        const HistoryRun rows{{QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result")},
                              {QStringLiteral("/tmp/<b>&\"x\"</b>"), QStringLiteral("DoD"), QStringLiteral("擦除成功")},
                              {QStringLiteral("/tmp/%1 %2"), QStringLiteral("DoD"), QStringLiteral("擦除失败")}};
        const std::optional<SigningKey> key = SigningKey::forSigning(QString(), nullptr);
        QVERIFY(key.has_value());
        // The missing report stands for a run whose rows were recorded without one. Such a run can
        // still be signed and shown, but its state must not claim a verified erasure.
        const QString html = QString::fromUtf8(HistoryHtml::page(
            Certificate::sign(Certificate::content(QStringLiteral("2026-12-30 10-11-12"), rows, std::nullopt), *key)));
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"")));
        QVERIFY(html.contains(QStringLiteral("<title>擦除历史</title>")));
        QVERIFY(html.contains(QStringLiteral("<!--toplink-->\n<table width=\"200\" border=\"1\">")));
        QCOMPARE(html.count(QStringLiteral("<th colspan=\"3\">")), 1);
        // The time as a reader writes it.
        QVERIFY(html.contains(QStringLiteral(
            "<tr>                        <th colspan=\"3\">2026-12-30 10:11:12</th>                         </tr>")));
        // The runs of blanks are part of the layout under test, so these strings must match the
        // page character for character.
        QVERIFY(html.contains(
            QStringLiteral("<tr class=\"title\">                      <td>项目</td>                       "
                           "<td>擦除标准</td>                       <td>结果</td>                       </tr>")));
        QVERIFY(html.contains(QStringLiteral(
            "<tr>                      <td>/<wbr />tmp/<wbr />&lt;b&gt;&amp;&quot;x&quot;&lt;/<wbr />b&gt;</td>"
            "                       <td>DoD</td>                       <td>擦除成功</td>                       "
            "</tr>")));
        // "%1" and "%2" in a path must arrive unchanged. They would be lost if the path went into
        // a QString template before later arg() calls.
        QVERIFY(html.contains(QStringLiteral("<td>/<wbr />tmp/<wbr />%1 %2</td>")));
        QVERIFY(!html.contains(QStringLiteral("<b>")));
        // A run recorded before reports is no verified erasure.
        QVERIFY(html.contains(QStringLiteral("<p class=\"state failed\">擦除失败</p>")));
        QVERIFY(html.contains(QStringLiteral("擦除报告出现之前")));
        QVERIFY(html.endsWith(QStringLiteral("</body>      </html>\n")));
    }

    // The page speaks the reader's words: passes in Chinese, sizes in the
    // size texts, times as written, paths breaking only after a slash.
    void pageSaysItInWords()
    {
        const QString key = record(report(QStringLiteral("failed"), {}));
        const QString page = out.filePath(QStringLiteral("words.html"));
        QCOMPARE(exportRun(key, page).status, 0);
        const QString html = QString::fromUtf8(readFile(page));
        // Cuts the page before the embedded document, which holds the raw values. Without the cut,
        // "1200000" or the unformatted key would be found there and the checks for forbidden texts
        // would fail.
        const QString shown = html.left(html.indexOf(QStringLiteral("<script")));
        // The sizes use decimal units: 1200000 bytes give 1.20 MB, 8 * 1024 * 1024 = 8388608 give
        // 8.39 MB, and 31004295168 give 31.00 GB.
        for (const QString &want :
             {QStringLiteral("<td>第 3 遍</td><td>随机数据</td>"), QStringLiteral("<td>固定字节 0xFF</td>"),
              QStringLiteral("<td>1.20 MB</td>"), QStringLiteral("<td>8.39 MB</td>"), QStringLiteral("31.00 GB"),
              QStringLiteral("2027-01-04 19:54:13（UTC+08:00）"), QStringLiteral("2 分 5 秒"),
              QStringLiteral("U 盘（USB 闪存）"), QStringLiteral("清除（Clear）"), QStringLiteral("部分通过"),
              QStringLiteral("一并擦除的痕迹：缩略图 3、废纸篓中的旧副本 1"),
              QStringLiteral("没有权限，被拒绝；一并擦除的痕迹：最近使用记录 2"),
              QStringLiteral("/<wbr />home/<wbr />alice/<wbr />文档/<wbr />报告 &lt;/<wbr />script&gt;&lt;b&gt;.docx")})
            QVERIFY2(shown.contains(want), qPrintable(want));
        // The run's key is shown as its time ("10:11:12", not "10-11-12").
        QVERIFY(shown.contains(displayTimeKey(key)));
        for (const QString &never : {QStringLiteral(">random<"), QStringLiteral("1200000"), QStringLiteral("字节</td>"),
                                     key, QStringLiteral("</script><b>")})
            QVERIFY2(!shown.contains(never), qPrintable(never));
        // The one script element is the document, whatever a path says.
        QCOMPARE(html.count(QStringLiteral("</script>")), 1);
    }

    // The state a reader sees at once, in the page's colour and words.
    void statesAsAReaderSeesThem_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("caveats");
        QTest::addColumn<QString>("state");
        QTest::newRow("verified") << "erased" << QStringList{} << "<p class=\"state verified\">已擦除并校验</p>";
        // The erasure itself is the same as in the row above. A single caveat is enough to turn
        // the state from verified into a warning.
        QTest::newRow("with a caveat") << "erased" << QStringList{QStringLiteral("闪存设备")}
                                       << "<p class=\"state warning\">已擦除，有警告</p>";
        QTest::newRow("failed") << "failed" << QStringList{}
                                << "<p class=\"state failed\">擦除失败：没有权限，被拒绝</p>";
        // report() sets a reason for this run too, but the state line ends after 已取消, whereas a
        // failed run shows its reason there.
        QTest::newRow("cancelled") << "cancelled" << QStringList{} << "<p class=\"state cancelled\">已取消</p>";
    }
    void statesAsAReaderSeesThem()
    {
        QFETCH(QString, outcome);
        QFETCH(QStringList, caveats);
        QFETCH(QString, state);
        const QString key = record(report(outcome, caveats));
        const QString page = out.filePath(QStringLiteral("state.html"));
        QCOMPARE(exportRun(key, page).status, 0);
        const QString html = QString::fromUtf8(readFile(page));
        QVERIFY2(html.contains(state), qPrintable(html.left(3000)));
        for (const QString &c : caveats)
            QVERIFY(html.contains(QStringLiteral("<li>%1</li>").arg(c)));
    }

    // The PDF's own text carries every field the certificate shows, and any
    // change to the file fails the check.
    void pdfCarriesEveryFieldAndHoldsTogether()
    {
        if (!haveTools({QStringLiteral("pdftotext")}))
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString key = record(report(QStringLiteral("failed"), {QStringLiteral("闪存设备会重映射写入")}));
        const QString pdf = out.filePath(QStringLiteral("fields.pdf"));
        QCOMPARE(exportRun(key, pdf, {QStringLiteral("--paper"), QStringLiteral("letter")}).status, 0);
        QCOMPARE(verify(pdf).status, 0);
        const QByteArray bytes = readFile(pdf);
        // PDF measures in points of 1/72 inch: 8.5 * 72 = 612 and 11 * 72 = 792. This shows that
        // the --paper option reached the page size.
        QVERIFY(bytes.contains("/MediaBox [0 0 612.000000 792.000000]")); // Letter, 8.5 × 11 in
        const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QCOMPARE(text.status, 0);
        const QString all = squeezed(QString::fromUtf8(text.out));
        // Every field as the view puts it in words.
        QJsonObject carried;
        {
            const qsizetype open = bytes.indexOf("<dravoni:certificate>");
            const qsizetype close = bytes.indexOf("</dravoni:certificate>");
            QVERIFY(open > 0 && close > open);
            // 21 is the length of the opening tag "<dravoni:certificate>", so the slice holds just
            // the base64 text between the tags.
            carried = parse(QByteArray::fromBase64(bytes.mid(open + 21, close - open - 21)));
        }
        // The expected texts come from the same view of the carried document, so the test follows
        // the wording and needs no second copy of it. It checks that the texts are on the pages,
        // not that the wording is right.
        const CertificateView view = CertificateView::of(carried);
        QStringList expected{view.stateText};
        expected << view.caveats;
        for (const CertificateView::Field &f : view.fields)
            expected << f.label << f.value;
        for (const QList<QStringList> *table : {&view.rows, &view.passes, &view.media, &view.items}) {
            for (const QStringList &row : *table)
                expected << row;
        }
        expected << view.signature.at(1).value << view.signature.at(3).value;
        for (const QString &e : std::as_const(expected))
            QVERIFY2(all.contains(squeezed(e)), qPrintable(e));

        // Bytes appended, a byte of the pages changed, the carried document
        // edited: each fails.
        auto fails = [&](const QByteArray &changed) {
            // Writes over the same file each time. The callers pass a complete changed copy of the
            // first export, so the edits don't add up.
            QVERIFY(writeFile(pdf, changed));
            const Run r = verify(pdf);
            QVERIFY2(r.status == 1, r.out.constData());
        };
        // The original bytes stay as they were here, so a check that covers only them would miss
        // the addition.
        fails(bytes + "%more\n");
        QByteArray page = bytes;
        // A compressed stream: the metadata's comes first and is plain text.
        const qsizetype stream = page.indexOf("stream\n", page.indexOf("/Filter /FlateDecode"));
        QVERIFY(stream > 0);
        page[stream + 20] = char(page[stream + 20] ^ 0x20);
        fails(page);
        QByteArray xmp = bytes;
        // An offset of 30 passes the 21 characters of the tag and lands on the tenth base64
        // character. Switching between A and B always changes it and keeps the text valid base64.
        const qsizetype at = xmp.indexOf("<dravoni:certificate>") + 30;
        xmp[at] = xmp[at] == 'A' ? 'B' : 'A';
        fails(xmp);
    }

    // The installation's key is made on first use, private to its owner; a
    // key file others could read, or another user's, is refused with what
    // to do; an organisation's own Ed25519 key signs instead.
    void keysAndTheirRights()
    {
        const QString keyPath = SigningKey::installationKeyPath();
        // With the key gone, the export below has to create it, so the rights read afterwards are
        // those the program set itself.
        QFile::remove(keyPath);
        const QString key = record(report(QStringLiteral("erased"), {}));
        const QString json = out.filePath(QStringLiteral("keyed.json"));
        QCOMPARE(exportRun(key, json).status, 0);
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the permissions.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY(readFile(keyPath).contains("PRIVATE KEY"));

        QVERIFY(QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther));
        // The earlier export must go first, or the file would still exist after the refusal and
        // say nothing about whether the refused export wrote one.
        QFile::remove(json);
        Run r = exportRun(key, json);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("chmod 600"), r.err.constData());
        QVERIFY(!QFileInfo::exists(json));
        QCOMPARE(cli({QStringLiteral("report"), QStringLiteral("key")}).status, 1);
        QVERIFY(QFile::setPermissions(keyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(exportRun(key, json).status, 0);

        // Giving a file to another user needs root. Root can read the file whoever owns it, so the
        // refusal has to come from a check of the owner and not from a failed open.
        if (TestSupport::isRoot()) {
            QCOMPARE(::chown(QFile::encodeName(keyPath).constData(), 65534, 65534), 0);
            r = exportRun(key, json);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains("属于另一个用户"), r.err.constData());
            // Ownership goes back to root so that the installation's key can be used again
            // afterwards.
            QCOMPARE(::chown(QFile::encodeName(keyPath).constData(), 0, 0), 0);
        }

        // The organisation's key, named for one export and as the setting.
        const QString orgKey = out.filePath(QStringLiteral("org.pem"));
        QCOMPARE(run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                 QStringLiteral("ed25519"), QStringLiteral("-out"), orgKey})
                     .status,
                 0);
        QVERIFY(QFile::setPermissions(orgKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString orgPub = out.filePath(QStringLiteral("org.pub"));
        QCOMPARE(run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), orgKey,
                                                 QStringLiteral("-pubout"), QStringLiteral("-out"), orgPub})
                     .status,
                 0);
        QCOMPARE(exportRun(key, json, {QStringLiteral("--key-file"), orgKey}).status, 0);
        QCOMPARE(verify(json, {QStringLiteral("--key"), orgPub}).status, 0);
        // The setting outlasts the process that made it: the next export names no key and still
        // has to be signed with the organisation's.
        QCOMPARE(
            cli({QStringLiteral("report"), QStringLiteral("settings"), QStringLiteral("--key-file"), orgKey}).status,
            0);
        const QString viaSetting = out.filePath(QStringLiteral("setting.json"));
        QCOMPARE(exportRun(key, viaSetting).status, 0);
        QCOMPARE(verify(viaSetting, {QStringLiteral("--key"), orgPub}).status, 0);
        // Clears the setting again, since later exports would otherwise go on signing with this
        // test's key.
        QCOMPARE(cli({QStringLiteral("report"), QStringLiteral("settings"), QStringLiteral("--no-key-file")}).status,
                 0);

        // Only Ed25519 signs.
        const QString rsa = out.filePath(QStringLiteral("rsa.pem"));
        QCOMPARE(run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                 QStringLiteral("rsa"), QStringLiteral("-out"), rsa})
                     .status,
                 0);
        // With the rights in order, the kind of key is the only ground left for refusing it.
        QVERIFY(QFile::setPermissions(rsa, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        r = exportRun(key, json, {QStringLiteral("--key-file"), rsa});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("Ed25519"), r.err.constData());
    }

    // The format follows the option, else the name; validator and
    // destination given at the export are what it states.
    void exportChoosesItsFormat()
    {
        const QString key = record(report(QStringLiteral("erased"), {}));
        // The ending is in capitals on purpose, as it must be recognised in either case.
        const QString named = out.filePath(QStringLiteral("chosen.PDF"));
        QCOMPARE(exportRun(key, named).status, 0);
        QVERIFY(readFile(named).startsWith("%PDF-"));
        // The name offers "pdf" and "txt", and --json has to win over both.
        const QString asJson = out.filePath(QStringLiteral("chosen.pdf.txt"));
        QCOMPARE(exportRun(key, asJson,
                           {QStringLiteral("--json"), QStringLiteral("--validator"), QStringLiteral("赵六"),
                            QStringLiteral("--destination"), QStringLiteral("退还制造商")})
                     .status,
                 0);
        const QJsonObject report = parse(readFile(asJson)).value(QStringLiteral("report")).toObject();
        // The stored run has 王五 and 回收处理 in these fields, so finding the new values shows that the
        // options replace what was recorded.
        QCOMPARE(report.value(QStringLiteral("validator")).toString(), QStringLiteral("赵六"));
        QCOMPARE(report.value(QStringLiteral("destination")).toString(), QStringLiteral("退还制造商"));
        // A name without an ending and without an option gives the HTML page.
        const QString plain = out.filePath(QStringLiteral("chosen"));
        QCOMPARE(exportRun(key, plain).status, 0);
        QVERIFY(readFile(plain).startsWith("<!DOCTYPE html"));
        // An unknown key has an exit status of its own, 5, which callers can tell from the 1 of a
        // refused key.
        QCOMPARE(exportRun(QStringLiteral("2001-01-01 00-00-00"), plain).status, 5); // no such run
    }
};

DRAVONI_TEST_MAIN(TestCertificate, QGuiApplication)
#include "tst_certificate.moc"
