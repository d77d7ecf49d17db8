/*
 * Decides from one device's facts which erase methods apply to it and what its blocks must read
 * back as afterwards. One table ties each method to its key and its title, and the lookups in both
 * directions walk it. The list of offered methods and the reasons for a missing offer are worked
 * out separately, partly from the same ATA security tests, so a condition changed in one has to be
 * matched in the other. The functions keep no state and send no command to a device.
 */
#include "core/purge/PurgeMethod.h"

namespace purge {

using platform::DeviceFacts;

namespace {
struct MethodName {
    PurgeMethod method;
    const char *key;
    const char *title;
};

// A method without a row here would have an empty key and title and be skipped by allMethods().
// The order of the rows is also the order of allMethods(), and so of the notes factsToJson()
// writes.
const MethodName kNames[] = {
    {PurgeMethod::NvmeSanitizeBlock, "nvme-sanitize-block", "NVMe Sanitize（块擦除）"},
    {PurgeMethod::NvmeSanitizeCrypto, "nvme-sanitize-crypto", "NVMe Sanitize（加密擦除）"},
    {PurgeMethod::NvmeSanitizeOverwrite, "nvme-sanitize-overwrite", "NVMe Sanitize（覆写）"},
    {PurgeMethod::NvmeFormat, "nvme-format", "NVMe Format（安全擦除）"},
    {PurgeMethod::NvmeFormatCrypto, "nvme-format-crypto", "NVMe Format（加密擦除）"},
    {PurgeMethod::AtaSanitizeBlock, "ata-sanitize-block", "ATA SANITIZE（块擦除）"},
    {PurgeMethod::AtaSanitizeCrypto, "ata-sanitize-crypto", "ATA SANITIZE（加密擦除）"},
    {PurgeMethod::AtaSecureErase, "ata-secure-erase", "ATA Secure Erase"},
    {PurgeMethod::AtaSecureEraseEnhanced, "ata-secure-erase-enhanced", "ATA Secure Erase（增强）"},
    {PurgeMethod::ScsiSanitize, "scsi-sanitize", "SCSI SANITIZE"},
    {PurgeMethod::CryptoErase, "crypto-erase", "LUKS 加密擦除（销毁密钥）"},
};

bool ataSecurityUsable(const DeviceFacts &f)
{
    // UDisks2 runs the command; the drive's own words say whether it has the
    // feature, and UDisks2's where the drive could not be asked.
    if (!f.udisksAta)
        return false;
    // The drive's own answer settles it, even when it is a no. Without one, an estimate of 0
    // normal and 2 enhanced minutes is enough to count the feature as present.
    if (f.ata.read)
        return f.ata.securitySupported();
    return f.udisksEraseMinutes > 0 || f.udisksEnhancedEraseMinutes > 0;
}

bool ataFrozen(const DeviceFacts &f)
{
    // Either source reporting a freeze is enough, unlike the support test above, where the drive's
    // answer overrides UDisks2's.
    return (f.ata.read && f.ata.securityFrozen()) || f.udisksSecurityFrozen;
}
} // namespace

QList<PurgeMethod> allMethods()
{
    QList<PurgeMethod> out;
    for (const MethodName &n : kNames)
        out << n.method;
    return out;
}

QString methodKey(PurgeMethod method)
{
    for (const MethodName &n : kNames) {
        if (n.method == method)
            return QString::fromLatin1(n.key);
    }
    return {};
}

// Keys match exactly, case included. An unknown key gives nullopt, which makes
// PurgeRequest::fromJson() reject the whole request.
std::optional<PurgeMethod> methodFromKey(const QString &key)
{
    for (const MethodName &n : kNames) {
        if (key == QLatin1String(n.key))
            return n.method;
    }
    return std::nullopt;
}

QString methodTitle(PurgeMethod method)
{
    for (const MethodName &n : kNames) {
        if (n.method == method)
            return QString::fromUtf8(n.title);
    }
    return {};
}

// Also decides in runPurge() whether the samples are kept on disk and whether progress starts at 0
// or as unknown.
bool isSanitize(PurgeMethod m)
{
    switch (m) {
    case PurgeMethod::NvmeSanitizeBlock:
    case PurgeMethod::NvmeSanitizeCrypto:
    case PurgeMethod::NvmeSanitizeOverwrite:
    case PurgeMethod::AtaSanitizeBlock:
    case PurgeMethod::AtaSanitizeCrypto:
    case PurgeMethod::ScsiSanitize: return true;
    default: return false;
    }
}

QList<PurgeMethod> offeredMethods(const DeviceFacts &f)
{
    QList<PurgeMethod> out;
    if (!f.exists)
        return out;
    // Comes before the whole-device test because destroying LUKS keys also works on a partition or
    // an image file. A dataOffset of 0 leaves the end of the key area unknown; whyNotOffered()
    // reports that case.
    if (f.luks.present && f.luks.dataOffset > 0)
        out << PurgeMethod::CryptoErase;
    if (f.regularFile || !f.wholeDevice)
        return out; // the device's own commands act on all of it
    if (f.nvme.read) {
        if (f.nvme.sanitizeBlock())
            out << PurgeMethod::NvmeSanitizeBlock;
        if (f.nvme.sanitizeCrypto())
            out << PurgeMethod::NvmeSanitizeCrypto;
        if (f.nvme.sanitizeOverwrite())
            out << PurgeMethod::NvmeSanitizeOverwrite;
        if (f.nvme.formatSupported()) {
            out << PurgeMethod::NvmeFormat;
            if (f.nvme.cryptoFormatSupported())
                out << PurgeMethod::NvmeFormatCrypto;
        }
    }
    if (f.ata.read && !f.ata.sanitizeFrozen) {
        if (f.ata.sanitizeBlock())
            out << PurgeMethod::AtaSanitizeBlock;
        if (f.ata.sanitizeCrypto())
            out << PurgeMethod::AtaSanitizeCrypto;
    }
    // A lock or a set password is known only from the drive's own answer. Without it, UDisks2's
    // word on support and freezing decides alone.
    if (ataSecurityUsable(f) && !ataFrozen(f) && !(f.ata.read && (f.ata.securityLocked() || f.ata.securityEnabled()))) {
        out << PurgeMethod::AtaSecureErase;
        // The enhanced erase needs its own evidence from the same source: with no answer from the
        // drive, 30 normal and 0 enhanced minutes offer the normal erase only.
        if ((f.ata.read && f.ata.enhancedEraseSupported()) || (!f.ata.read && f.udisksEnhancedEraseMinutes > 0))
            out << PurgeMethod::AtaSecureEraseEnhanced;
    }
    // A device that answered as ATA is left to its ATA methods, even if it lists SCSI sanitize
    // operations too.
    if (f.scsi.read && !f.ata.read && (f.scsi.sanitizeBlock() || f.scsi.sanitizeCrypto() || f.scsi.sanitizeOverwrite()))
        out << PurgeMethod::ScsiSanitize;
    return out;
}

QString whyNotOffered(PurgeMethod method, const DeviceFacts &f)
{
    switch (method) {
    case PurgeMethod::AtaSecureErase:
    case PurgeMethod::AtaSecureEraseEnhanced:
        // The freeze is reported first, so a drive that is both frozen and locked gets the advice
        // about the freeze.
        if (ataSecurityUsable(f) && ataFrozen(f))
            return QStringLiteral("驱动器的安全功能已冻结（开机时由固件锁定）：挂起后唤醒计算机再试。");
        if (ataSecurityUsable(f) && f.ata.read && f.ata.securityLocked())
            return QStringLiteral("驱动器已被密码锁定，需先解锁。");
        if (ataSecurityUsable(f) && f.ata.read && f.ata.securityEnabled())
            return QStringLiteral("驱动器已设置了安全密码，需先取消该密码。");
        return {};
    case PurgeMethod::AtaSanitizeBlock:
    case PurgeMethod::AtaSanitizeCrypto:
        if (f.ata.read && f.ata.sanitizeSupported() && f.ata.sanitizeFrozen)
            return QStringLiteral("驱动器的清除功能已冻结：挂起后唤醒计算机再试。");
        return {};
    case PurgeMethod::CryptoErase:
        if (!f.luks.present)
            return {};
        return f.luks.dataOffset == 0 ? QStringLiteral("无法读取 LUKS 头的布局。") : QString();
    default: return {};
    }
}

Promise promiseOf(PurgeMethod m, const DeviceFacts &f)
{
    // A deallocated NVMe block reads as the controller's DLFEAT says, when it says.
    const auto deallocated = [&]() {
        // Only the low three bits count: a dlfeat of 0x9 masks to 1 and promises zeroes. A value
        // that is neither 1 nor 2 falls back to Changed, which needs samples from before the erase
        // to be judged.
        switch (f.nvme.dlfeat & 0x7) {
        case 1: return Promise::Zeroes;
        case 2: return Promise::Ones;
        default: return Promise::Changed;
        }
    };
    switch (m) {
    case PurgeMethod::NvmeSanitizeOverwrite: return Promise::Zeroes; // the pattern we send
    case PurgeMethod::NvmeSanitizeBlock:
    case PurgeMethod::NvmeFormat: return deallocated();
    case PurgeMethod::AtaSecureErase: return Promise::Zeroes; // the normal erase writes zeroes
    case PurgeMethod::ScsiSanitize:
        // The method does not name the kind of sanitize, so the promise follows from what the
        // device lists: zeroes only where overwrite is the sole kind.
        return f.scsi.sanitizeBlock() || f.scsi.sanitizeCrypto() ? Promise::Changed : Promise::Zeroes;
    case PurgeMethod::CryptoErase: return Promise::NoKeyMaterial;
    default: return Promise::Changed;
    }
}

QString promiseKey(Promise p)
{
    switch (p) {
    case Promise::Zeroes: return QStringLiteral("zeroes");
    case Promise::Ones: return QStringLiteral("ones");
    case Promise::Changed: return QStringLiteral("changed");
    case Promise::NoKeyMaterial: return QStringLiteral("no-key-material");
    }
    return {};
}

} // namespace purge
