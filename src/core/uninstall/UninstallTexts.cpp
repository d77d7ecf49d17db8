#include "core/uninstall/UninstallTexts.h"

#include "core/settings/SizeText.h"

namespace UninstallTexts {

QString headerTitle(AppKind kind, int shownCount)
{
    if (kind == AppKind::Applications)
        return QStringLiteral("   应用程序（共 %1 个程序）").arg(shownCount);
    return QStringLiteral("   项（共 %1 项）").arg(shownCount);
}

// With 3 of 12 ticked the label reads "已选择：3/12 个程序" and boldNumber receives "3". With none ticked
// boldNumber is emptied, so no number from an earlier call remains. A null boldNumber is allowed.
QString countLabel(int ticked, int shown, QString *boldNumber)
{
    if (boldNumber)
        *boldNumber = ticked > 0 ? QString::number(ticked) : QString();
    if (ticked == 0)
        return QStringLiteral("共 %1 个程序").arg(shown);
    return QStringLiteral("已选择：%1/%2 个程序").arg(QString::number(ticked)).arg(shown);
}

QString selectAllTitle(int ticked, int shown)
{
    // Without the test for ticked > 0, an empty list would compare 0 >= 0 and offer to clear a
    // selection that does not exist.
    return ticked > 0 && ticked >= shown ? QStringLiteral("取消全选") : QStringLiteral("全选");
}

QString sortTitle(bool bySize, bool descending)
{
    return QStringLiteral("%1、%2").arg(bySize ? QStringLiteral("大小") : QStringLiteral("名称"),
                                        descending ? QStringLiteral("降序") : QStringLiteral("升序"));
}

QString finalMessage(const RemovalSummary &summary)
{
    const QString freed = SizeText::convertVolSpace(summary.bytesFreed());
    QStringList stillInstalled;
    int stillInstalledCount = 0;
    bool anyChosen = false;
    qsizetype keptCount = 0;
    for (const ApplicationResult &a : summary.applications) {
        anyChosen = anyChosen || a.chosen;
        keptCount += a.kept.size();
        if (a.chosen && !a.stillInstalled.isEmpty()) {
            ++stillInstalledCount;
            for (const QByteArray &p : a.stillInstalled)
                stillInstalled << QString::fromLocal8Bit(p);
        }
    }
    int failed = summary.failedCount();
    for (const ItemRemoval &r : summary.items)
        if (r.outcome == RemovalOutcome::KeptWithApplication)
            ++keptCount;
    if (!stillInstalled.isEmpty()) {
        // The application the user chose is still there: that is the news,
        // whatever else went.
        QString text = QStringLiteral("应用程序仍然安装在：%1。").arg(stillInstalled.join(QStringLiteral("、")));
        failed -= stillInstalledCount;
        for (const ItemRemoval &r : summary.items)
            failed -= r.outcome == RemovalOutcome::KeptWithApplication ? 1 : 0;
        if (failed > 0)
            text += QStringLiteral("另有 %1 项未能删除。").arg(failed);
        if (summary.bytesFreed() > 0)
            text += QStringLiteral("已删除的部分释放 %1 磁盘空间。").arg(freed);
        return text;
    }
    if (failed == 0) {
        if (!anyChosen)
            return QStringLiteral("Dravoni 已成功删除所选文件。释放 %1 磁盘空间。").arg(freed);
        if (keptCount == 0)
            return QStringLiteral("Dravoni 已成功删除所选应用程序和所有关联文件。释放 %1 磁盘空间。").arg(freed);
        return QStringLiteral("Dravoni 已成功删除所选应用程序，保留了 %1 项未勾选的文件。释放 %2 磁盘空间。")
            .arg(keptCount)
            .arg(freed);
    }
    if (failed == summary.items.size())
        return QStringLiteral("所选的 %1 项均未能删除。").arg(failed);
    return QStringLiteral("有 %1 项未能删除，其余已删除，释放 %2 磁盘空间。").arg(failed).arg(freed);
}

QStringList keptLines(const RemovalSummary &summary, const std::function<QString(const QByteArray &)> &shownPath)
{
    QStringList lines;
    for (const ApplicationResult &a : summary.applications) {
        for (const AMAppItem &k : a.kept)
            lines << QStringLiteral("已保留（未勾选）：%1").arg(shownPath(k.path));
        if (a.chosen && a.application.shortcut)
            for (const QString &opened : a.application.opens)
                lines << QStringLiteral("快捷方式打开的“%1”不属于它，已保留").arg(opened);
    }
    return lines;
}

QStringList stayingLines(const AMAppItem &item, const std::function<QString(const QByteArray &)> &shownPath)
{
    QStringList lines;
    for (const QByteArray &p : item.stayingPrograms) {
        QString line = QStringLiteral("程序将保留：%1").arg(shownPath(p));
        if (!item.programUsers.isEmpty())
            line += QStringLiteral("（仍被以下菜单项使用：%1）").arg(item.programUsers.join(QStringLiteral("、")));
        lines << line;
    }
    if (item.shortcut)
        for (const QString &opened : item.opens)
            lines << QStringLiteral("这是一个快捷方式：它打开的“%1”不属于它，将保留").arg(opened);
    return lines;
}

QString confirmationTotal(int ticked, const QString &size)
{
    return QStringLiteral("已勾选 %1 项，共 %2").arg(ticked).arg(size);
}

QString dataOfStayingProgramReason(const QByteArray &program)
{
    return QStringLiteral("程序 %1 将保留，它的数据默认不删除").arg(QString::fromLocal8Bit(program));
}

QString outcomeText(RemovalOutcome outcome)
{
    switch (outcome) {
    case RemovalOutcome::Removed: return QStringLiteral("已删除");
    case RemovalOutcome::AlreadyGone: return QStringLiteral("已不存在");
    case RemovalOutcome::Replaced: return QStringLiteral("已被其他文件替换，未删除");
    case RemovalOutcome::PermissionDenied: return QStringLiteral("权限不足，未能删除");
    case RemovalOutcome::AuthorizationFailed: return QStringLiteral("未获得管理员授权，未删除");
    case RemovalOutcome::PackageManagerFailed: return QStringLiteral("软件包管理器拒绝卸载，未做任何更改");
    case RemovalOutcome::NeededByPackages: return QStringLiteral("其他已安装的软件包依赖它，未卸载");
    case RemovalOutcome::ProtectedPackage: return QStringLiteral("受保护的系统软件包，未卸载");
    case RemovalOutcome::KeptWithApplication: return QStringLiteral("应用程序未卸载，其文件已保留");
    case RemovalOutcome::StillInstalled: return QStringLiteral("菜单项已删除，但应用程序仍然安装在");
    case RemovalOutcome::MountPointLeft: return QStringLiteral("含有挂载点，未能完全删除");
    case RemovalOutcome::ReadOnly: return QStringLiteral("位于只读文件系统，未能删除");
    case RemovalOutcome::Failed: return QStringLiteral("删除失败");
    case RemovalOutcome::Cancelled: return QStringLiteral("已取消");
    }
    return {};
}

QStringList failureLines(const ItemRemoval &removal, const std::function<QString(const QByteArray &)> &shownPath)
{
    QString line = shownPath(removal.item.path) + QStringLiteral(" — ");
    if (removal.partlyRemoved() && removal.outcome != RemovalOutcome::StillInstalled)
        line += QStringLiteral("已部分删除（释放 %1），").arg(SizeText::convertVolSpace(removal.bytesFreed));
    line += outcomeText(removal.outcome);
    if (!removal.detail.isEmpty())
        line += QStringLiteral("：") + removal.detail.simplified();
    QStringList lines{line};
    for (const QByteArray &stayed : removal.stayed)
        if (stayed != removal.item.path)
            lines << QStringLiteral("    留下：") + shownPath(stayed);
    if (removal.stayedCount > removal.stayed.size() && removal.stayed.size() > 0)
        lines << QStringLiteral("    共留下 %1 项").arg(removal.stayedCount);
    return lines;
}

QString ownerText(OwnerKind owner)
{
    switch (owner) {
    case OwnerKind::Files: return QStringLiteral("文件");
    case OwnerKind::DebPackage: return QStringLiteral("软件包");
    case OwnerKind::Flatpak: return QStringLiteral("Flatpak");
    case OwnerKind::AppImage: return QStringLiteral("AppImage");
    case OwnerKind::UserLocal: return QStringLiteral("用户安装");
    }
    return {};
}

QString looseMark()
{
    return QStringLiteral("可能相关");
}

// The order of the tests decides: a loose match is marked as such whatever its role, and a user's
// copy of an entry is named before its owner is looked at. AppImage and user-local applications
// fall through to the general word.
QString elementText(const AMAppItem &element)
{
    if (element.isLoose())
        return looseMark();
    switch (element.role) {
    case ElementRole::Application:
        if (element.userCopyOnly)
            return QStringLiteral("菜单项副本");
        if (element.owner == OwnerKind::DebPackage)
            return QStringLiteral("软件包");
        if (element.owner == OwnerKind::Flatpak)
            return QStringLiteral("Flatpak");
        return QStringLiteral("应用程序");
    case ElementRole::Entry: return QStringLiteral("菜单项");
    case ElementRole::Program: return QStringLiteral("程序文件");
    case ElementRole::Icon: return QStringLiteral("图标");
    case ElementRole::Data: return QStringLiteral("关联文件");
    }
    return {};
}

QString looseReason(const QString &identity)
{
    return QStringLiteral("名称与“%1”相似，但不是它的名称，默认不删除").arg(identity);
}

// Only packages and Flatpaks have a manager that removes their files; for other owners the text is
// empty.
QString ownerRemovalReason(const AMAppItem &item)
{
    if (item.owner == OwnerKind::DebPackage)
        return QStringLiteral("由软件包管理器卸载软件包 %1 及其安装的全部文件").arg(item.packageName);
    if (item.owner == OwnerKind::Flatpak)
        return QStringLiteral("由 flatpak 卸载 %1 及其部署的全部文件").arg(item.packageName);
    return {};
}

QString programFolderReason()
{
    return QStringLiteral("程序所在的文件夹，可能还有其他文件，默认不删除");
}

QString userCopyOnlyReason()
{
    return QStringLiteral("这只是用户菜单中的副本：删除后系统中的应用程序仍然保留");
}

} // namespace UninstallTexts
