// dravoni-cli report: the key erasure certificates are signed with, the
// check of a certificate file, and who a certificate names ("证书信息").
#include "cli/CertificateOptions.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/certificate/CertificateFiles.h"
#include "core/certificate/SigningKey.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// The callers take constData() from the temporary this returns inside the fprintf call itself. It
// lives until that call ends, so the pointer must not be kept in a variable for later use.
QByteArray text(const QString &s)
{
    return oneLine(s).toUtf8();
}

// The text goes to standard error so that it does not mix with a certificate check or a key on
// standard output. It returns 2 so that the callers can end with "return usage()".
int usage()
{
    std::fprintf(stderr, "usage: dravoni-cli report key [--key-file PEM]\n"
                         "       dravoni-cli report verify FILE [--key PEM]\n"
                         "       dravoni-cli report settings [--organisation TEXT] [--operator TEXT] "
                         "[--validator TEXT] [--destination TEXT] [--key-file PEM | --no-key-file]\n");
    return 2;
}

// The public half of the signing key, as PEM on standard output: what a
// reader of the certificates needs, and all of it that is ever printed.
int printKey(const QStringList &args)
{
    QString keyFile;
    // Either both words or none are accepted. A lone --key-file falls through to the usage text,
    // and with no arguments keyFile stays empty and is handed to forSigning like that.
    if (args.size() == 2 && args[0] == QLatin1String("--key-file"))
        keyFile = args[1];
    else if (!args.isEmpty())
        return usage();
    SigningKey::Failure failure;
    const std::optional<SigningKey> key = SigningKey::forSigning(keyFile, &failure);
    if (!key) {
        cli::fail(oneLine(failure.text));
        return 1;
    }
    const QByteArray pem = key->publicKeyPem();
    // With JSON output the PEM travels in the publicKey field instead, since a bare PEM on
    // standard output would break the document. fwrite takes the explicit size and adds nothing
    // after the key's own last byte.
    if (!cli::json())
        std::fwrite(pem.constData(), 1, size_t(pem.size()), stdout);
    // The fingerprint goes to standard error, so redirecting standard output to a file does not
    // put this line among the PEM text.
    std::fprintf(stderr, "fingerprint %s\n", key->fingerprint().toUtf8().constData());
    cli::Result result;
    result.fields = {{QStringLiteral("publicKey"), QString::fromLatin1(pem)},
                     {QStringLiteral("fingerprint"), key->fingerprint()}};
    return cli::finish(result);
}

int verifyFile(const QStringList &args)
{
    QString file;
    QString keyPath;
    // The order of the tests matters. A --key with no value after it fails the first test and is
    // caught by the second as an unknown option, and a second file name is caught there too. For
    // example "cert.pdf --key pub.pem" gives file cert.pdf and keyPath pub.pem. A file whose name
    // starts with two dashes has to be written as ./--name.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--key") && i + 1 < args.size())
            keyPath = args[++i];
        else if (args[i].startsWith(QLatin1String("--")) || !file.isEmpty())
            return usage();
        else
            file = args[i];
    }
    if (file.isEmpty())
        return usage();
    // A missing file gets its own exit status before any key is read, so that a script can tell it
    // from a certificate that was checked and found altered.
    if (!QFileInfo::exists(file)) {
        cli::fail(QStringLiteral("no file %1").arg(oneLine(file)));
        return cli::exitStatus(cli::Outcome::NotFound);
    }
    // Stays empty without --key, and verify then has no outside key to compare with. A key that
    // was asked for but cannot be used ends the command with 2 rather than going on without it,
    // because the result would then look like a check against that key.
    std::optional<SigningKey> trusted;
    if (!keyPath.isEmpty()) {
        QFile f(keyPath);
        if (!f.open(QIODevice::ReadOnly)) {
            cli::fail(QStringLiteral("cannot read the key %1: %2").arg(oneLine(keyPath), f.errorString()));
            return 2;
        }
        // At most 65536 bytes are read, so a large file named by mistake is not loaded whole. It
        // simply fails to parse as a key below.
        trusted = SigningKey::fromPem(f.read(1 << 16));
        if (!trusted) {
            cli::fail(QStringLiteral("%1 holds no Ed25519 key in PEM form").arg(oneLine(keyPath)));
            return 2;
        }
    }
    const CertificateFiles::Verdict v = CertificateFiles::verify(file, trusted);
    FILE *out = cli::out();
    // An altered certificate is "invalid" (1), as a signature check says it.
    cli::Result result(v.valid ? cli::Outcome::Done : cli::Outcome::Failures);
    result.fields = {{QStringLiteral("file"), file},
                     {QStringLiteral("valid"), v.valid},
                     {QStringLiteral("fingerprint"), v.fingerprint},
                     {QStringLiteral("trustedKey"), v.trustedKey},
                     {QStringLiteral("problems"), QJsonArray::fromStringList(v.problems)},
                     {QStringLiteral("changed"), QJsonArray::fromStringList(v.changed)}};
    if (v.valid) {
        std::fprintf(out, "valid: %s is signed by the key %s\n", text(file).constData(),
                     v.fingerprint.toUtf8().constData());
        // A signature that agrees with the key inside the same file does not say whose key that
        // is, so the reader is asked to compare the fingerprint. The exit status stays that of a
        // valid certificate.
        if (!v.trustedKey)
            std::fprintf(out, "the key is the one the certificate carries: compare its fingerprint with the one you "
                              "trust, or give it with --key\n");
        return cli::finish(result);
    }
    std::fprintf(out, "invalid: %s\n", text(file).constData());
    for (const QString &p : v.problems)
        std::fprintf(out, "  %s\n", text(p).constData());
    if (!v.changed.isEmpty()) {
        std::fprintf(out, "  changed after signing:\n");
        for (const QString &c : v.changed)
            std::fprintf(out, "    %s\n", text(c).constData());
    }
    cli::fail(QStringLiteral("%1 is not as it was signed").arg(oneLine(file)));
    return cli::finish(result);
}

// take() works on a copy of the arguments and removes the certificate options from it, and what
// remains may be just one of the two key file forms. A leftover argument or an unusable key
// returns before info.store() is reached.
int settings(const QStringList &argsIn)
{
    QStringList args = argsIn;
    CertificateOptions options;
    // A result of 0 or more is an exit status to pass on, and a negative one means carry on.
    if (const int u = options.take("report", args); u >= 0)
        return u;
    if (args.size() == 2 && args[0] == QLatin1String("--key-file")) {
        SigningKey::Failure failure;
        // The key is loaded before its path is stored, so a path that does not give a usable
        // private key leaves the earlier setting in place.
        if (!SigningKey::loadPrivate(args[1], true, &failure)) {
            cli::fail(oneLine(failure.text));
            return 1;
        }
        UserDefaults::setValue(UserDefaultsKeys::CertificateKeyFile, args[1]);
    } else if (args.size() == 1 && args[0] == QLatin1String("--no-key-file")) {
        // An empty value stands for the installation's own key, and the isEmpty() tests further
        // down read it that way.
        UserDefaults::setValue(UserDefaultsKeys::CertificateKeyFile, QString());
    } else if (!args.isEmpty()) {
        return usage();
    }
    const CertificateInfo info = options.applied();
    info.store();
    // Read back from the settings rather than from args, so the printed key file is also right
    // when neither key option was given.
    const QString keyFile = UserDefaults::value(UserDefaultsKeys::CertificateKeyFile).toString();
    FILE *out = cli::out();
    std::fprintf(out, "organisation\t%s\n", text(info.organisation).constData());
    std::fprintf(out, "operator\t%s\n", text(info.effectiveOperator()).constData());
    std::fprintf(out, "validator\t%s\n", text(info.validator).constData());
    std::fprintf(out, "destination\t%s\n", text(info.destination).constData());
    std::fprintf(
        out, "key file\t%s\n",
        text(keyFile.isEmpty() ? SigningKey::installationKeyPath() + QStringLiteral(" (the installation's)") : keyFile)
            .constData());
    cli::Result result;
    // The readable line marks the installation's key in words after the path. Here keyFile stays a
    // plain path a program can open, and installationKey carries that distinction separately.
    result.fields = {{QStringLiteral("organisation"), info.organisation},
                     {QStringLiteral("operator"), info.effectiveOperator()},
                     {QStringLiteral("validator"), info.validator},
                     {QStringLiteral("destination"), info.destination},
                     {QStringLiteral("keyFile"), keyFile.isEmpty() ? SigningKey::installationKeyPath() : keyFile},
                     {QStringLiteral("installationKey"), keyFile.isEmpty()}};
    return cli::finish(result);
}

// Each subcommand receives its arguments without its own name, which is why their parsers count
// from index 0. An unknown name ends in the usage text and status 2, as no arguments do.
int runReport(const QStringList &args)
{
    if (args.isEmpty())
        return usage();
    if (args.first() == QLatin1String("key"))
        return printKey(args.mid(1));
    if (args.first() == QLatin1String("verify"))
        return verifyFile(args.mid(1));
    if (args.first() == QLatin1String("settings"))
        return settings(args.mid(1));
    return usage();
}

// The initialiser is what matters here: it runs registerCliCommand during static initialisation,
// and the bool merely gives the call a place to stand.
const bool registered = registerCliCommand(
    {"report",
     "  report key [--key-file PEM]\n"
     "               print the public key erasure certificates are signed with (PEM); the installation's\n"
     "               key is made on first use, private to its owner\n"
     "  report verify FILE [--key PEM]\n"
     "               check a certificate (JSON, HTML or PDF): exit 0 when it is as signed, 1 when not,\n"
     "               naming what changed where it can; --key checks it against the public key you trust\n"
     "  report settings [--organisation TEXT] [--operator TEXT] [--validator TEXT] [--destination TEXT]\n"
     "        [--key-file PEM | --no-key-file]\n"
     "               store (and print) who certificates name, and the organisation's own signing key",
     runReport, nullptr, cli::Json});

} // namespace
