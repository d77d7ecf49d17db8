// dravoni-cli volumes: the Disk tools list, or with --mounted the Wipe Disk
// list, one volume a line.
#include "cli/CliCommand.h"

#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Paths.h"

#include <cstdio>

namespace {

void printVolume(const VolumeObj &v)
{
    QStringList parts;
    for (const auto &f : v.fields()) {
        // Tabs and line breaks inside a name would break the one-line form.
        QString value = f.second;
        value.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        parts << f.first + QLatin1Char('=') + value;
    }
    std::printf("%s\n", parts.join(QLatin1Char('\t')).toUtf8().constData());
}

int runVolumes(const QStringList &args)
{
    bool mounted = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--mounted")) {
            mounted = true;
        } else if ((a == QLatin1String("--disk-utility") || a == QLatin1String("--volumes-root")) && i + 1 < args.size()) {
            if (a == QLatin1String("--disk-utility"))
                platform::setDiskUtilityPath(args[++i]);
            else
                platform::setVolumesRoot(args[++i]);
        } else {
            std::fprintf(stderr, "dravoni-cli volumes: unexpected argument '%s'\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    if (mounted) {
        for (const VolumeObjPtr &v : WipeDiskVolumeScan::scanMountedVolumes())
            printVolume(*v);
        return 0;
    }
    VolumeManager mgr;
    const std::optional<QList<VolumeObj>> list = mgr.enumDiskVolumesInfo();
    if (!list) {
        std::fprintf(stderr, "dravoni-cli volumes: the disk utility gave no listing\n");
        return 1;
    }
    for (const VolumeObj &v : *list)
        printVolume(v);
    return 0;
}

const bool registered = registerCliCommand(
    {"volumes",
     "  volumes [--mounted] [--disk-utility PATH] [--volumes-root DIR]\n"
     "               list the volumes as Disk tools shows them, or with --mounted as Wipe Disk does",
     runVolumes});

} // namespace
