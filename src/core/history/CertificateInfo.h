#pragma once

#include "core/history/RunReport.h"

#include <QString>

// Who stands behind an erasure, as its certificate states it: the
// organisation, the person who ran it, who checked it and what becomes of
// the media. Kept in the user defaults ("证书信息"); a run takes the stored
// values, which the command line may replace for that run.
struct CertificateInfo {
    QString organisation;
    QString operatorName; // empty: the user's full name from the password database
    QString validator;
    QString destination;

    static CertificateInfo stored();
    void store() const;
    // The operator to record: the one set, else the user's full name.
    QString effectiveOperator() const;
    // Writes into report who ran it (these values), where (host, account)
    // and with which tool (name, version, the program's build id).
    void fillReport(RunReport &report) const;
    // The destinations a user picks from; any other text may be typed.
    static QStringList suggestedDestinations();
};
