/*
 * Moves the certificate's details between the user defaults and a run's report. stored loads them,
 * a caller may change them, and fillReport copies them into the report together with facts about
 * the host, account and program. Only store writes to the defaults, so changes made for one run do
 * not persist without it.
 */
#include "core/history/CertificateInfo.h"

#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"
#include "platform/SystemInfo.h"

CertificateInfo CertificateInfo::stored()
{
    CertificateInfo info;
    info.organisation = UserDefaults::value(UserDefaultsKeys::CertificateOrganisation).toString();
    info.operatorName = UserDefaults::value(UserDefaultsKeys::CertificateOperator).toString();
    info.validator = UserDefaults::value(UserDefaultsKeys::CertificateValidator).toString();
    info.destination = UserDefaults::value(UserDefaultsKeys::CertificateDestination).toString();
    return info;
}

void CertificateInfo::store() const
{
    // The operator is saved as set, even when empty, so the fallback to the user's full name is
    // looked up anew for each report.
    UserDefaults::setValue(UserDefaultsKeys::CertificateOrganisation, organisation.trimmed());
    UserDefaults::setValue(UserDefaultsKeys::CertificateOperator, operatorName.trimmed());
    UserDefaults::setValue(UserDefaultsKeys::CertificateValidator, validator.trimmed());
    UserDefaults::setValue(UserDefaultsKeys::CertificateDestination, destination.trimmed());
}

QString CertificateInfo::effectiveOperator() const
{
    // A name of spaces only counts as not set.
    const QString set = operatorName.trimmed();
    return set.isEmpty() ? platform::runningUserFullName() : set;
}

void CertificateInfo::fillReport(RunReport &report) const
{
    // Trimmed here as well, since the values may have been changed after loading and never passed
    // through store.
    report.organisation = organisation.trimmed();
    report.operatorName = effectiveOperator();
    report.validator = validator.trimmed();
    report.destination = destination.trimmed();
    report.host = platform::hostName();
    report.user = platform::runningUser();
    report.toolName = QStringLiteral("Dravoni");
    report.toolVersion = QStringLiteral(DRAVONI_VERSION);
    report.toolBuild = platform::programBuildId();
}

QStringList CertificateInfo::suggestedDestinations()
{
    return {QStringLiteral("内部再利用"), QStringLiteral("外部再利用"), QStringLiteral("回收处理"),
            QStringLiteral("退还制造商"), QStringLiteral("销毁")};
}
