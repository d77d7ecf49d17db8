#pragma once

#include "core/jobs/CancelToken.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What one update check found.
struct UpdateCheckResult {
    enum class Found {
        NoNetwork, // the maker's site did not answer
        UpToDate,  // nothing newer is published (or nothing could be read)
        Newer,     // a newer version is published and the site answers
    };
    Found found = Found::UpToDate;
    std::optional<QVariantMap> description; // the version description, when one was read
};

// Whether the maker has published a newer build than the one installed: the
// version description (a property list at the "IniURL" link) against the
// "VersionCheck" number of the settings file. Shared by the automatic check at
// start-up and by the Update dialog, which run it as an UpdateCheckJob.
class UpdateCheck
{
public:
    // Downloads and parses the version description; nothing when the link is
    // missing, the download fails or the root is not a dictionary. Blocks (at
    // most kDownloadTimeoutMs): never call it on the main thread.
    static std::optional<QVariantMap> downloadDescription(const CancelToken &cancel = CancelToken());
    static std::optional<QVariantMap> downloadDescription(const QUrl &address,
                                                          const CancelToken &cancel = CancelToken());

    // "VersionCheck" of the installed settings file (0 when absent).
    static qint64 localVersion();
    // "VersionCheck" of a description (0 for nothing or a missing key).
    static qint64 publishedVersion(const std::optional<QVariantMap> &description);
    // "Version", the published version as shown to the user.
    static QString publishedVersionText(const std::optional<QVariantMap> &description);
    // True only when the published number is greater than the local one.
    static bool isNewer(const std::optional<QVariantMap> &description);
    // The what-is-new lines "1".."n" in order, n being the number of keys left
    // once "VersionCheck" and "Version" are removed.
    static QStringList whatIsNewLines(const QVariantMap &description);

    // The start-up decision, blocking: download, compare, then probe the
    // network. True when an update should be offered.
    static bool shouldOfferUpdate(const CancelToken &cancel = CancelToken());
    // The same for a description already downloaded: Newer only when it is
    // newer and the maker's site answers.
    static UpdateCheckResult::Found shouldOffer(const std::optional<QVariantMap> &description,
                                                const CancelToken &cancel = CancelToken());

    static constexpr int kDownloadTimeoutMs = 30000;
    // A version description is a few lines; anything larger is not one.
    static constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
};
