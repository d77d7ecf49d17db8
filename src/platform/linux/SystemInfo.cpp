#include "platform/SystemInfo.h"

#include <QByteArray>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

std::optional<SystemVersion> systemVersion(long *error)
{
    struct utsname u;
    if (uname(&u) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    const QList<QByteArray> fields = QByteArray(u.release).split('.');
    unsigned parts[3] = {0, 0, 0};
    // For "5.15.0-91-generic" the third field is "0-91-generic"; strtoul stops at the dash, giving
    // 5, 15, 0. Missing fields stay 0.
    for (int i = 0; i < 3 && i < fields.size(); ++i)
        parts[i] = unsigned(std::strtoul(fields[i].constData(), nullptr, 10));
    return SystemVersion{parts[0], parts[1], parts[2]};
}

namespace {

// The first object dl_iterate_phdr hands over is the program itself.
int findBuildId(dl_phdr_info *info, size_t, void *data)
{
    auto *out = static_cast<QByteArray *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const auto *p = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char *end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(p);
            const unsigned char *name = p + sizeof(ElfW(Nhdr));
            const unsigned char *desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                *out = QByteArray(reinterpret_cast<const char *>(desc), int(note->n_descsz)).toHex();
                return 1;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return 1;
}

} // namespace

QString programBuildId()
{
    static const QString id = [] {
        QByteArray hex;
        dl_iterate_phdr(findBuildId, &hex);
        return QString::fromLatin1(hex);
    }();
    return id;
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

QString runningUser()
{
    // The account the program runs as, not what the environment claims.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

QString runningUserFullName()
{
    if (const passwd *pw = ::getpwuid(::geteuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!gecos.isEmpty())
            return gecos;
    }
    return runningUser();
}

} // namespace platform
