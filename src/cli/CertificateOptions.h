#pragma once

#include "core/history/CertificateInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The options that say who stands behind a run, for its certificate:
// --organisation, --operator, --validator and --destination, each with a
// text. Given to erase, wipe-free and wipe-volume they replace the stored
// "证书信息" for that run.
struct CertificateOptions {
    std::optional<QString> organisation;
    std::optional<QString> operatorName;
    std::optional<QString> validator;
    std::optional<QString> destination;

    // The stored values with these in their place.
    CertificateInfo applied() const;
    // Takes the options out of args; -1 when they were fine, else the exit
    // status of a usage error (which is printed, with command).
    int take(const char *command, QStringList &args);
    int take(const char *command, QList<QByteArray> &args);
};
