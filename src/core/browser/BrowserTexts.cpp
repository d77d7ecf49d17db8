/*
 * Turns category keys, measurements and problems into the Chinese wording shown for a row, a
 * question or a result. The functions keep no state beyond one constant table, so the same input
 * gives the same text. For a measurement, sizeText chooses between problemText and valueText, and
 * leftText joins both after a cleaning. cleanDetail walks the ticked rows of the tree and builds
 * the warning the user reads before anything is deleted.
 */
#include "core/browser/BrowserTexts.h"

#include "core/settings/SizeText.h"

#include <QHash>

namespace BrowserTexts {

namespace {

// The label holds UTF-8 bytes and the icon plain ASCII, which is why label() and iconName() decode
// them differently; reading a label as Latin-1 would garble the Chinese.
struct CategoryLook {
    const char *icon;
    const char *label;
};

// Built on the first call and never changed, so the iterators that label() and iconName() take
// from it stay valid. The strings are the category keys themselves, matched exactly and with case:
// a key spelled otherwise gets no icon and shows as itself.
const QHash<QString, CategoryLook> &looks()
{
    static const QHash<QString, CategoryLook> table = {
        {QStringLiteral("Browsing History"), {"icon_history", "浏览记录"}},
        {QStringLiteral("Caches"), {"icon_caches", "缓存的图片和文件"}},
        {QStringLiteral("Cookies"), {"icon_cookies", "Cookies"}},
        {QStringLiteral("Download History"), {"icon_download", "下载记录"}},
        {QStringLiteral("Save Password"), {"icon_password", "密码或其他登录数据"}},
        {QStringLiteral("Autofill"), {"icon_autofill", "自动填充表单数据"}},
        {QStringLiteral("Site Data"), {"icon_sitedata", "网站数据"}},
        {QStringLiteral("Unfinished Cleaning"), {"icon_unfinished", "上次清理未完成"}},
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

// The unit decides the wording, so a bare number never appears without saying what it counts. Unit
// None gives an empty string, which sizeText relies on to leave out its remark.
QString valueText(const BrowserMeasure &measure)
{
    switch (measure.unit) {
    case BrowserMeasure::Unit::Bytes: return SizeText::longlongDiskSize(measure.value);
    case BrowserMeasure::Unit::Visits: return QStringLiteral("%1 次访问").arg(measure.value);
    case BrowserMeasure::Unit::Sites: return QStringLiteral("%1 个网站").arg(measure.value);
    case BrowserMeasure::Unit::Downloads: return QStringLiteral("%1 次下载").arg(measure.value);
    case BrowserMeasure::Unit::Logins: return QStringLiteral("%1 个登录").arg(measure.value);
    case BrowserMeasure::Unit::Entries: return QStringLiteral("%1 条").arg(measure.value);
    case BrowserMeasure::Unit::None: break;
    }
    return QString();
}

QString sizeText(const BrowserMeasure &measure)
{
    // Checked before the value is looked at: an unreadable category may hold 0, and showing that
    // would claim that it is empty.
    if (!measure.readable())
        return problemText(measure.problem);
    const QString value = valueText(measure);
    // Nothing of what the category is counted by, but something it cleans
    // (an empty file that names the site, a list of tabs).
    if (measure.value == 0 && measure.traces > 0 && !value.isEmpty())
        return value + QStringLiteral("（另有其他痕迹）");
    return value;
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
    // A copy, because QString::replace changes the string it is called on.
    QString name = browserName;
    return name.replace(QLatin1String(".app"), QLatin1String(" "));
}

QString profileName(const QString &browser, const QString &profile, int number)
{
    // The number is used only for a profile without a name of its own: an empty name with number 2
    // gives "个人资料 2".
    const QString shown = profile.isEmpty() ? QStringLiteral("个人资料 %1").arg(number) : profile;
    return browser + QStringLiteral(" — ") + shown;
}

QString cleanQuestion()
{
    return QStringLiteral("确定要清理所选的浏览器数据吗？");
}

QString cleanDetail(const BrowserTree &tree)
{
    // A long list would push the buttons off the screen: the rest are counted.
    constexpr int MaxRows = 6;
    // One entry for each row with something ticked; its keys feed both the row's line and the two
    // warnings at the end.
    const QList<BrowserSelection::Chosen> chosen = BrowserSelection::chosen(tree);
    QStringList lines{QStringLiteral("以下数据将被永久删除，无法恢复：")};
    // Gathered over all chosen rows, also those past MaxRows, so a row that is only counted still
    // brings up its warning.
    bool cookies = false, passwords = false;
    for (int i = 0; i < chosen.size(); ++i) {
        QStringList labels;
        for (const QString &key : chosen[i].categoryKeys) {
            labels << label(key);
            const BrowserCategory c = BrowserKinds::categoryFromKey(key);
            cookies = cookies || c == BrowserCategory::Cookies;
            passwords = passwords || c == BrowserCategory::Passwords;
        }
        // Every category of a row is said in two words; what that takes with
        // it (cookies, passwords) is said below.
        const QString what = chosen[i].all && labels.size() > 1 ? QStringLiteral("全部数据（%1 类）").arg(labels.size())
                                                                : labels.join(QStringLiteral("、"));
        if (i < MaxRows)
            lines << displayName(chosen[i].browser) + QStringLiteral("：") + what;
    }
    // With 8 rows chosen, six are named and this line counts the other 2; with exactly 6 it is
    // left out.
    if (chosen.size() > MaxRows)
        lines << QStringLiteral("……以及另外 %1 个浏览器配置").arg(chosen.size() - MaxRows);
    if (cookies)
        lines << QStringLiteral("清除 Cookies 后，您将退出在这些浏览器中登录的所有网站，需要重新登录。");
    if (passwords)
        lines << QStringLiteral("保存的密码将被删除，之后无法再找回。");
    return lines.join(QLatin1Char('\n'));
}

QString quitAndContinue(const QStringList &browserNames)
{
    return QStringLiteral("退出 %1 并继续").arg(browserNames.join(QStringLiteral("、")));
}

QString clearedText(int kinds, int rows)
{
    // With 3 kinds from 2 profiles the text names both numbers; from a single profile only the
    // kinds are given.
    const QString what = rows > 1 ? QStringLiteral("%1 个浏览器配置中所选的 %2 类数据已清除").arg(rows).arg(kinds)
                                  : QStringLiteral("所选的 %1 类浏览器数据已清除").arg(kinds);
    return what + QStringLiteral("，再次检查时没有留下任何内容。");
}

QString leftText(const BrowserMeasure &after, BrowserProblem reason)
{
    QString text = QStringLiteral("仍有残留");
    if (reason != BrowserProblem::None)
        text += QStringLiteral("（") + problemText(reason) + QStringLiteral("）");
    // The amount is added only when the new measurement succeeded and found something countable. A
    // reason of InUse with 3 entries left gives "仍有残留（正在被使用）：3 条"; with 0 left, the text ends
    // after the reason.
    if (after.readable() && after.unit != BrowserMeasure::Unit::None && after.value > 0)
        text += QStringLiteral("：") + valueText(after);
    return text;
}

} // namespace BrowserTexts
