#pragma once

#include <QLatin1String>

// The keys of the user defaults of com.pelnor.dravoni. Stored preferences
// carry them: a key is never renamed.
namespace UserDefaultsKeys {

inline constexpr QLatin1String EraserTimes{"EraserTimes"};       // pass count of the chosen standard
inline constexpr QLatin1String EraserTimesTag{"EraserTimesTag"}; // index of the chosen standard
inline constexpr QLatin1String EraserVerify{"EraserVerify"}; // read back after erasing ("擦除后校验"); absent: on
inline constexpr QLatin1String AppleLanguages{"AppleLanguages"}; // the interface language list
// What an erasure certificate says of who stands behind a run ("证书信息").
inline constexpr QLatin1String CertificateOrganisation{"CertificateOrganisation"};
inline constexpr QLatin1String CertificateOperator{"CertificateOperator"}; // absent: the user's full name
inline constexpr QLatin1String CertificateValidator{"CertificateValidator"};
inline constexpr QLatin1String CertificateDestination{"CertificateDestination"};
// An organisation's own signing key (a PEM file); absent: the installation's key.
inline constexpr QLatin1String CertificateKeyFile{"CertificateKeyFile"};

} // namespace UserDefaultsKeys
