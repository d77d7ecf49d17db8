// dravoni-cli volumes: the Disk tools list, or with --mounted the Wipe Disk
// list, in readable columns or as JSON.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/erasure/EraseTexts.h"
#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Paths.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// A name is outside text: a control character in a label must not start a
// line of its own or move the terminal's cursor.
QString shown(const QString &s)
{
    return EraseTexts::displayPath(s.toUtf8());
}

// Width on a terminal: CJK characters take two cells.
int cells(const QString &s)
{
    // Counts UTF-16 units: "数据A" is 2 + 2 + 1 = 5 cells. A character beyond U+FFFF is stored as
    // two surrogates, which lie outside the wide ranges and count one each, so it comes to 2. A
    // combining mark counts as 1 although it takes no cell.
    int n = 0;
    for (const QChar c : s)
        n += (c.unicode() >= 0x1100
              && (c.unicode() <= 0x115f || (c.unicode() >= 0x2e80 && c.unicode() <= 0xa4cf)
                  || (c.unicode() >= 0xac00 && c.unicode() <= 0xd7a3)
                  || (c.unicode() >= 0xf900 && c.unicode() <= 0xfaff)
                  || (c.unicode() >= 0xff00 && c.unicode() <= 0xff60)))
                 ? 2
                 : 1;
    return n;
}

QString padded(const QString &s, int width)
{
    // QString pads by characters, so the missing cells are worked out here. qMax keeps the count
    // from going negative when the text is already wider than the column.
    return s + QString(qMax(0, width - cells(s)), QLatin1Char(' '));
}

void printTable(const QList<VolumeObj> &volumes)
{
    // The headings are the first row of the table, so they take part in the widths like any volume
    // and a column is at least as wide as its title.
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("TYPE"), QStringLiteral("SIZE"),
                             QStringLiteral("FREE"), QStringLiteral("MOUNT POINT"), QStringLiteral("DEVICE"),
                             QStringLiteral("MODEL")}};
    for (const VolumeObj &v : volumes) {
        rows << QStringList{shown(v.volumeName),
                            shown(v.fileSystem),
                            v.totalSizeText(),
                            v.isMounted() ? v.freeSizeText() : QStringLiteral("-"),
                            v.isMounted() ? shown(v.volumeMountPoint) : QStringLiteral("-"),
                            v.deviceNode(),
                            v.drive.displayModel().isEmpty() ? QStringLiteral("-") : shown(v.drive.displayModel())};
    }
    // One width for each heading. The loop below indexes it by the cells of every row, so a row
    // built above must not have more cells than the heading row.
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &r : std::as_const(rows)) {
        for (int i = 0; i < r.size(); ++i)
            widths[i] = qMax(widths[i], cells(r[i]));
    }
    for (const QStringList &r : std::as_const(rows)) {
        QString line;
        // The two extra cells are the gap between columns: "sda" in a column 4 wide is filled up
        // to 6. The last column is left unpadded so that lines carry no trailing spaces.
        for (int i = 0; i < r.size(); ++i)
            line += i + 1 < r.size() ? padded(r[i], widths[i] + 2) : r[i];
        std::printf("%s\n", line.toUtf8().constData());
    }
}

int printJson(const QList<VolumeObj> &volumes)
{
    QJsonArray out;
    for (const VolumeObj &v : volumes) {
        QJsonObject o;
        // The name goes in as it is, without shown(): JSON has its own escapes for control
        // characters, and a program wants the real label.
        o.insert(QStringLiteral("name"), v.volumeName);
        o.insert(QStringLiteral("type"), v.fileSystem);
        o.insert(QStringLiteral("size"), double(v.volumeTotalSizeNum));
        // Unknown (not mounted, another user's mount) is no free space of 0.
        o.insert(QStringLiteral("free"), v.freeSize ? QJsonValue(double(*v.freeSize)) : QJsonValue());
        o.insert(QStringLiteral("mountPoint"), v.volumeMountPoint);
        o.insert(QStringLiteral("otherMountPoints"), QJsonArray::fromStringList(v.otherMountPoints));
        o.insert(QStringLiteral("device"), v.deviceNode());
        o.insert(QStringLiteral("model"), v.drive.displayModel());
        o.insert(QStringLiteral("uuid"), v.diskUUID());
        o.insert(QStringLiteral("objectPath"), v.block.objectPath);
        o.insert(QStringLiteral("busProtocol"), v.BusProtocol);
        o.insert(QStringLiteral("removable"), v.bCanEject);
        o.insert(QStringLiteral("system"), v.isSystemVolume);
        o.insert(QStringLiteral("home"), v.isHomeVolume);
        out.append(o);
    }
    cli::Result result;
    result.fields.insert(QStringLiteral("volumes"), out);
    return cli::finish(result);
}

int runVolumes(const QStringList &args)
{
    bool mounted = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--mounted")) {
            mounted = true;
        } else if ((a == QLatin1String("--disk-utility") || a == QLatin1String("--volumes-root"))
                   && i + 1 < args.size()) {
            // Both options change a setting of the whole process, and they do so during parsing,
            // before either listing below starts. Each branch steps i past the value it uses.
            if (a == QLatin1String("--disk-utility"))
                platform::setDiskUtilityPath(args[++i]);
            else
                platform::setVolumesRoot(args[++i]);
        } else {
            cli::fail(QStringLiteral("unexpected argument '%1'").arg(shown(a)));
            return 2;
        }
    }
    QList<VolumeObj> volumes;
    if (mounted) {
        // The scan hands out pointers, so the volumes are copied to give both branches the same
        // list type for printing.
        for (const VolumeObjPtr &v : WipeDiskVolumeScan::scanMountedVolumes())
            volumes << *v;
    } else {
        VolumeManager mgr;
        const std::optional<QList<VolumeObj>> list = mgr.diskToolsVolumes();
        // No listing and an empty listing are different answers. The first is a failure with
        // status 1, while an empty list goes on and prints just the headings with status 0.
        if (!list) {
            cli::fail(QStringLiteral("the disk utility gave no listing"));
            return 1;
        }
        volumes = *list;
    }
    if (cli::json())
        return printJson(volumes);
    printTable(volumes);
    return 0;
}

const bool registered = registerCliCommand(
    {"volumes",
     "  volumes [--mounted] [--json] [--disk-utility PATH] [--volumes-root DIR]\n"
     "               list the volumes as Disk tools shows them, or with --mounted those a wipe can use",
     runVolumes, nullptr, cli::Json});

} // namespace
