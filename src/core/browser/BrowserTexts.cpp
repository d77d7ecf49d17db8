#include "core/browser/BrowserTexts.h"

#include "core/settings/SizeText.h"

#include <QHash>

namespace BrowserTexts {

namespace {

struct CategoryLook {
    const char *icon;
    const char *label;
};

const QHash<QString, CategoryLook> &looks()
{
    static const QHash<QString, CategoryLook> table = {
        {QStringLiteral("Browsing History"), {"icon_history", "浏览记录"}},
        {QStringLiteral("Caches"), {"icon_caches", "缓存的图片和文件"}},
        {QStringLiteral("Cookies"), {"icon_cookies", "Cookies"}},
        {QStringLiteral("Download History"), {"icon_download", "下载记录"}},
        {QStringLiteral("Downloads History"), {"icon_download", "下载记录"}},
        {QStringLiteral("Form Values"), {"icon_tabform", "表单数据"}},
        {QStringLiteral("Save Password"), {"icon_password", "密码或其它登录数据"}},
        {QStringLiteral("Session"), {"icon_autofill", "自动填充表单数据"}},
    };
    return table;
}

} // namespace

QString label(const QString &categoryKey)
{
    const auto it = looks().constFind(categoryKey);
    return it == looks().constEnd() ? categoryKey : QString::fromUtf8(it->label);
}

QString iconName(const QString &categoryKey)
{
    const auto it = looks().constFind(categoryKey);
    return it == looks().constEnd() ? QString() : QString::fromLatin1(it->icon);
}

QString sizeText(const BrowserMeasure &measure)
{
    if (!measure.readable())
        return problemText(measure.problem);
    switch (measure.unit) {
    case BrowserMeasure::Unit::Bytes: return SizeText::longlongDiskSize(measure.value);
    case BrowserMeasure::Unit::Items: return QStringLiteral("%1 项").arg(measure.value);
    case BrowserMeasure::Unit::None: break;
    }
    return QString();
}

QString problemText(BrowserProblem problem)
{
    switch (problem) {
    case BrowserProblem::None: break;
    case BrowserProblem::InUse: return QStringLiteral("正在被使用");
    case BrowserProblem::PermissionDenied: return QStringLiteral("无法读取");
    case BrowserProblem::Link: return QStringLiteral("符号链接，未跟随");
    case BrowserProblem::OtherFileSystem: return QStringLiteral("在另一个文件系统上，未进入");
    case BrowserProblem::Damaged: return QStringLiteral("文件已损坏");
    case BrowserProblem::Failed: return QStringLiteral("清理失败");
    }
    return QString();
}

QString displayName(const QString &browserName)
{
    QString name = browserName;
    return name.replace(QLatin1String(".app"), QLatin1String(" "));
}

QString leftText(const BrowserMeasure &after, BrowserProblem reason)
{
    QString text = QStringLiteral("仍有残留");
    if (reason != BrowserProblem::None)
        text += QStringLiteral("（") + problemText(reason) + QStringLiteral("）");
    if (after.readable() && after.unit != BrowserMeasure::Unit::None && after.value > 0)
        text += QStringLiteral("：") + sizeText(after);
    return text;
}

} // namespace BrowserTexts
