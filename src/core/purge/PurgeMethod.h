#pragma once

#include "platform/DeviceFacts.h"

#include <QList>
#include <QString>

#include <optional>

// The ways a device can destroy its own data where overwriting cannot reach
// (remapped flash blocks, spare areas), and which of them a device offers.
// Each is offered only when the device itself says it supports it: a command
// a device does not list may be answered "success" while nothing happened.
namespace purge {

enum class PurgeMethod {
    NvmeSanitizeBlock,
    NvmeSanitizeCrypto,
    NvmeSanitizeOverwrite,
    NvmeFormat,       // Format NVM, secure erase setting 1 (user data erase)
    NvmeFormatCrypto, // secure erase setting 2 (cryptographic erase)
    AtaSanitizeBlock,
    AtaSanitizeCrypto,
    AtaSecureErase, // SECURITY ERASE UNIT through UDisks2
    AtaSecureEraseEnhanced,
    ScsiSanitize,
    CryptoErase, // the LUKS headers and every keyslot overwritten
};

// What the device's blocks must read back as once the method has run.
enum class Promise {
    Zeroes,
    Ones,
    Changed,       // anything but what was there before
    NoKeyMaterial, // a LUKS container: headers and keyslots read as zeroes, the rest is ciphertext
};

QList<PurgeMethod> allMethods();
QString methodKey(PurgeMethod method); // the command line's name: "nvme-format", ...
std::optional<PurgeMethod> methodFromKey(const QString &key);
QString methodTitle(PurgeMethod method); // as the screens and the history name it

// The methods this device says it supports, in the order they are best
// offered (a sanitize before a format before a security erase).
QList<PurgeMethod> offeredMethods(const platform::DeviceFacts &facts);
// Why a method the device could have is not offered now ("已冻结…"), or
// empty when it is offered or the device has no such thing at all.
QString whyNotOffered(PurgeMethod method, const platform::DeviceFacts &facts);
Promise promiseOf(PurgeMethod method, const platform::DeviceFacts &facts);
QString promiseKey(Promise promise); // "zeroes", "ones", "changed", "no-key-material"
// Whether the device can keep working while the method runs on its own
// (sanitize), so a run interrupted on our side can be found and resumed.
bool isSanitize(PurgeMethod method);

} // namespace purge
