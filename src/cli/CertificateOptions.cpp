/*
 * Pulls the certificate texts out of a command's argument list and lays them over the stored
 * certificate information. Both take overloads run the same loop and differ only in how a word
 * becomes a QString. applied then starts from the stored values and replaces just those that were
 * given.
 */
#include "cli/CertificateOptions.h"

#include <cstdio>

namespace {

template<typename List, typename Decode>
int takeFrom(const char *command, List &args, CertificateOptions &o, Decode decode)
{
    const struct {
        const char *name;
        std::optional<QString> CertificateOptions::*field;
    } options[] = {{"--organisation", &CertificateOptions::organisation},
                   {"--operator", &CertificateOptions::operatorName},
                   {"--validator", &CertificateOptions::validator},
                   {"--destination", &CertificateOptions::destination}};
    for (qsizetype i = 0; i < args.size();) {
        // After "--" every word is a path.
        if (decode(args[i]) == QLatin1String("--"))
            break;
        bool taken = false;
        for (const auto &option : options) {
            if (decode(args[i]) != QLatin1String(option.name))
                continue;
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "dravoni-cli %s: %s takes a text\n", command, option.name);
                return 2;
            }
            o.*(option.field) = decode(args[i + 1]);
            // Removing the name and its text moves the next word to index i, so i advances only
            // when nothing was taken. A repeated option overwrites the earlier text.
            args.remove(i, 2);
            taken = true;
            break;
        }
        if (!taken)
            ++i;
    }
    return -1;
}

} // namespace

CertificateInfo CertificateOptions::applied() const
{
    CertificateInfo info = CertificateInfo::stored();
    // An option given with an empty text still counts as given and replaces the stored value with
    // an empty one.
    if (organisation)
        info.organisation = *organisation;
    if (operatorName)
        info.operatorName = *operatorName;
    if (validator)
        info.validator = *validator;
    if (destination)
        info.destination = *destination;
    return info;
}

int CertificateOptions::take(const char *command, QStringList &args)
{
    return takeFrom(command, args, *this, [](const QString &s) { return s; });
}

int CertificateOptions::take(const char *command, QList<QByteArray> &args)
{
    return takeFrom(command, args, *this, [](const QByteArray &s) { return QString::fromLocal8Bit(s); });
}
