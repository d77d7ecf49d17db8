/*
 * Shows what an uninstall would take, group by group, and lets the user change the choice before
 * confirming. setRemovalGroups fills m_groups and derives the starting ticks and the outline's
 * rows from it. After that a click is led back by the row's data roles to a group and element,
 * selectRemoveLanguage changes m_ticks, and redraw brings boxes, sizes, total and button into
 * line. m_ticks is the one record of the choice; the icons merely mirror it. The delete button
 * emits the choice as a RemovalPlan and removes nothing itself.
 */
#include "ui/uninstall/MakeSureUninstallViewController.h"

#include "core/uninstall/UninstallTexts.h"
#include "ui/uninstall/UninstallTableModel.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>

namespace {
constexpr int kWidth = 560;
constexpr int kHeight = 420;
// Both roles are stored in column 0 of a row. The element role holds an index into the group's
// list, -1 for the group's own row, or kNoteRow.
constexpr int kGroupRole = Qt::UserRole + 10;
constexpr int kElementRole = Qt::UserRole + 11;
// Must differ from -1 and stay negative: -1 stands for a whole group, and values from 0 up are
// element indexes.
constexpr int kNoteRow = -2;

// Borrows the item's own formatting, so that sums read the same as the sizes of single rows.
QString sizeTextOf(quint64 bytes)
{
    AMAppItem sized;
    sized.sizeBytes = bytes;
    return sized.sizeText();
}
} // namespace

MakeSureUninstallViewController::MakeSureUninstallViewController(QWidget *parent) : QWidget(parent)
{
    resize(kWidth, kHeight);
    setObjectName(QStringLiteral("makeSureUninstall"));
    DialogKit::label(this, QStringLiteral("确认卸载以下项目及其关联文件"), Fonts::regular(16), QRect(24, 18, 512, 24));
    DialogKit::label(this, QStringLiteral("取消勾选的文件将被保留；标为“可能相关”的文件默认不勾选。删除后无法恢复。"),
                     Fonts::light(12), QRect(24, 44, 512, 18), 0.6);

    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("relatedOutline"));
    m_outline->setGeometry(24, 72, 512, 276);
    m_outline->setColumnCount(4);
    m_outline->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("大小"), QString()});
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(Name, QHeaderView::Stretch);
    m_outline->header()->resizeSection(Kind, 72);
    m_outline->header()->resizeSection(Size, 84);
    m_outline->header()->resizeSection(CheckBox, 40);
    m_outline->header()->setFont(Fonts::light(12));
    m_outline->setFont(Fonts::regular(13));
    m_outline->setIconSize(QSize(18, 18));
    // The double-click handler below does the opening and closing. With Qt's own expansion left
    // on, one double click would toggle the row twice and change nothing.
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setTextElideMode(Qt::ElideMiddle);
    m_outline->setStyleSheet(QStringLiteral("QTreeWidget { background: rgba(255,255,255,0.04); border: none;"
                                            " color: rgb(249,249,250); }"
                                            "QHeaderView { background: rgb(50,50,61); border: none; }"
                                            "QHeaderView::section { background: rgb(50,50,61); border: none;"
                                            " color: rgba(255,255,255,0.6); padding-left: 4px; height: 26px; }"));
    connect(m_outline, &QTreeWidget::itemClicked, this, &MakeSureUninstallViewController::clicked);
    connect(m_outline, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row, int column) {
        // The tick column is left out because clicks there change ticks. Note rows are negative
        // too, so a double click on one folds the group it sits in.
        if (column != CheckBox && row->data(0, kElementRole).toInt() < 0)
            openOrClose(row->data(0, kGroupRole).toInt());
    });

    m_cancelButton = DialogKit::secondaryButton(this, QStringLiteral("取消"),
                                                QRect(kWidth - 24 - 2 * 110 - 12, 368, 110, 34));
    m_deleteButton = DialogKit::destructiveButton(this, QStringLiteral("卸载"), QRect(kWidth - 24 - 110, 368, 110, 34));
    connect(m_cancelButton, &TextImageButton::pressCompleted, this, &MakeSureUninstallViewController::cancelled);
    m_purge = new QCheckBox(QStringLiteral("同时清除软件包的系统配置"), this);
    m_purge->setObjectName(QStringLiteral("purgeConfiguration"));
    m_purge->setGeometry(24, 374, 270, 22);
    m_purge->setFont(Fonts::light(12));
    m_purge->setStyleSheet(QStringLiteral("QCheckBox { color: rgba(255,255,255,0.75); }"));
    m_purge->setToolTip(QStringLiteral("软件包卸载时默认保留 /etc 中的配置文件；勾选后一并删除（dpkg --purge）"));
    m_purge->hide();
    m_total = DialogKit::label(this, QString(), Fonts::light(12), QRect(24, 354, 512, 16), 0.75);
    m_total->setObjectName(QStringLiteral("confirmationTotal"));
    // The purge choice changes the sizes counted by tickedBytes, so the group sizes and the total
    // have to be written again.
    connect(m_purge, &QCheckBox::toggled, this, &MakeSureUninstallViewController::redraw);
    connect(m_deleteButton, &TextImageButton::pressCompleted, this, [this] {
        if (!m_ticks.isEmpty())
            Q_EMIT confirmed(removalPlan());
    });
}

void MakeSureUninstallViewController::setRemovalGroups(const QList<QList<AMAppItem>> &groups)
{
    // A file that both of an item's terms match comes twice; one row of it is
    // enough, and a second would keep it ticked after the user unticked the
    // first, and count its size twice in the group's.
    m_groups.clear();
    // Duplicates are dropped within a group only; a path listed in two groups keeps a row in each.
    // The first record of a path is the one that stays.
    for (const QList<AMAppItem> &group : groups) {
        QList<AMAppItem> once;
        QSet<QByteArray> seen;
        for (const AMAppItem &element : group)
            if (!seen.contains(element.path)) {
                seen.insert(element.path);
                once.append(element);
            }
        m_groups.append(once);
    }
    // Starting ticks follow the listing: with two elements in group 0 and one in group 1, all
    // starting ticked, the order is (0,0), (0,1), (1,0). Later ticks go behind these.
    m_ticks.clear();
    for (int g = 0; g < m_groups.size(); ++g)
        for (int e = 0; e < m_groups[g].size(); ++e)
            if (m_groups[g][e].startsTicked())
                m_ticks.append({g, e});

    m_outline->clear();
    for (int g = 0; g < m_groups.size(); ++g) {
        const QList<AMAppItem> &group = m_groups[g];
        // A group gets its top-level row even when it is empty, so a row's position equals its
        // index in m_groups. groupRow and redraw rely on that.
        auto *top = new QTreeWidgetItem(m_outline);
        top->setData(0, kGroupRole, g);
        top->setData(0, kElementRole, -1);
        if (!group.isEmpty()) {
            top->setText(Name, group.first().name);
            top->setIcon(Name, UninstallTableModel::iconFor(group.first()));
            top->setToolTip(Name, group.first().displayPath());
        }
        for (const QString &line :
             group.isEmpty() ? QStringList() : UninstallTexts::stayingLines(group.first(), [](const QByteArray &p) {
                 return QString::fromLocal8Bit(p);
             })) {
            // What the removal leaves, said before it starts: no tick box.
            auto *note = new QTreeWidgetItem(top);
            // Notes come before the elements, so a child's position in the tree is not its element
            // index; that has to be read from kElementRole.
            note->setData(0, kGroupRole, g);
            note->setData(0, kElementRole, kNoteRow);
            note->setText(Name, line);
            note->setToolTip(Name, line);
            // Works only because the row already hangs in the tree: an item without a tree ignores
            // this call. Spanning gives the sentence the width of all four columns.
            note->setFirstColumnSpanned(true);
            note->setForeground(Name, getColor(255, 196, 0));
        }
        for (int e = 0; e < group.size(); ++e) {
            auto *row = new QTreeWidgetItem(top);
            row->setData(0, kGroupRole, g);
            row->setData(0, kElementRole, e);
            const AMAppItem &element = group[e];
            const QString tip = element.reason.isEmpty() ? element.displayPath()
                                                         : element.displayPath() + QLatin1Char('\n') + element.reason;
            row->setText(Name, element.displayPath());
            row->setToolTip(Name, tip);
            row->setText(Kind, UninstallTexts::elementText(element));
            row->setToolTip(Kind, tip);
            // The Kind text takes the colour of the notes for elements that deserve a second look
            // before they are ticked.
            if (element.isLoose() || element.userCopyOnly || element.untickedAtFirst)
                row->setForeground(Kind, getColor(255, 196, 0));
            else
                row->setForeground(Kind, getColor(255, 255, 255, 0.6));
            row->setText(Size, element.sizeText());
        }
    }
    if (m_outline->topLevelItemCount())
        m_outline->topLevelItem(0)->setExpanded(true);
    // Unticking a ticked box fires toggled and thus redraw at once, so the ticks and rows must
    // already be rebuilt here.
    m_purge->setChecked(false);
    // The first element of a group is the item itself, so its owner decides whether the group is a
    // package. One such group is enough to offer the purge.
    m_purge->setVisible(std::any_of(m_groups.begin(), m_groups.end(), [](const QList<AMAppItem> &group) {
        return !group.isEmpty() && group.first().owner == OwnerKind::DebPackage;
    }));
    // Needed even after setChecked above, which emits nothing when the box was already unticked.
    redraw();
}

// Splits each group by its ticks. With three elements, ticked in the order 2, 0, the application
// is element 0, data holds element 2 and kept holds element 1. listed names the item whether or
// not it is ticked, and a group without ticks is left out of the plan.
RemovalPlan MakeSureUninstallViewController::removalPlan() const
{
    RemovalPlan plan;
    plan.purgeConfiguration = purges();
    for (int g = 0; g < m_groups.size(); ++g) {
        RemovalGroup group;
        group.listed = m_groups[g].first();
        if (isTicked(g, 0))
            group.application = m_groups[g].first();
        // Walking m_ticks instead of the group keeps the data in tick order; kept, below, follows
        // the listing.
        for (const auto &[tg, e] : m_ticks)
            if (tg == g && e > 0)
                group.data << m_groups[g][e];
        for (int e = 0; e < m_groups[g].size(); ++e)
            if (!isTicked(g, e))
                group.kept << m_groups[g][e];
        if (group.application || !group.data.isEmpty())
            plan.groups << group;
    }
    return plan;
}

bool MakeSureUninstallViewController::purges() const
{
    // A hidden box never counts. isVisibleTo, unlike isVisible, gives the right answer while this
    // widget itself is not on screen yet.
    return m_purge->isVisibleTo(this) && m_purge->isChecked();
}

// Any negative group sums over all groups. An element with a size of 1000 and a purge size of 1200
// adds 1200 while purging and 1000 otherwise; one whose size is unknown adds 0.
quint64 MakeSureUninstallViewController::tickedBytes(int group) const
{
    quint64 sum = 0;
    for (const auto &[g, e] : m_ticks) {
        if (g != group && group >= 0)
            continue;
        const AMAppItem &element = m_groups[g][e];
        // A purge also takes the package's configuration files.
        sum += purges() && element.purgeBytes ? *element.purgeBytes : element.sizeBytes.value_or(0);
    }
    return sum;
}

bool MakeSureUninstallViewController::isTicked(int group, int element) const
{
    return m_ticks.contains(QPair<int, int>(group, element));
}

// Counts the ticked elements of the group, the item itself included: 2 of 3 gives Some, 3 of 3
// gives All. An index out of range gives None.
MakeSureUninstallViewController::TickState MakeSureUninstallViewController::groupState(int group) const
{
    if (group < 0 || group >= m_groups.size() || m_groups[group].isEmpty())
        return TickState::None;
    int ticked = 0;
    for (int e = 0; e < m_groups[group].size(); ++e)
        ticked += isTicked(group, e) ? 1 : 0;
    if (ticked == 0)
        return TickState::None;
    return ticked == m_groups[group].size() ? TickState::All : TickState::Some;
}

// Toggles one element, or the whole group when element is negative. A group that is fully ticked
// is cleared; one with some or no ticks is completed. Indexes out of range change nothing.
void MakeSureUninstallViewController::selectRemoveLanguage(int group, int element)
{
    if (group < 0 || group >= m_groups.size())
        return;
    if (element >= 0) {
        if (element >= m_groups[group].size())
            return;
        const QPair<int, int> tick(group, element);
        // removeOne tells whether the tick was there, so one call both tests and unticks. An
        // element ticked again goes to the end of the order.
        if (!m_ticks.removeOne(tick))
            m_ticks.append(tick);
    } else if (groupState(group) == TickState::All) {
        m_ticks.removeIf([group](const QPair<int, int> &t) { return t.first == group; });
    } else {
        // Only missing pairs are added, since a pair held twice would be counted twice in the
        // sizes and the total. With element 1 of three ticked, the order becomes 1, 0, 2.
        for (int e = 0; e < m_groups[group].size(); ++e)
            if (!isTicked(group, e))
                m_ticks.append({group, e});
    }
    redraw();
}

void MakeSureUninstallViewController::openOrClose(int group)
{
    if (QTreeWidgetItem *row = groupRow(group))
        row->setExpanded(!row->isExpanded());
}

QList<AMAppItem> MakeSureUninstallViewController::tickedElements() const
{
    QList<AMAppItem> elements;
    for (const auto &[g, e] : m_ticks)
        elements.append(m_groups[g][e]);
    return elements;
}

QTreeWidgetItem *MakeSureUninstallViewController::groupRow(int group) const
{
    return group >= 0 && group < m_outline->topLevelItemCount() ? m_outline->topLevelItem(group) : nullptr;
}

void MakeSureUninstallViewController::clicked(QTreeWidgetItem *row, int column)
{
    // Note rows are stopped here because selectRemoveLanguage would take their -2 for the whole
    // group. A group row passes its -1 on purpose.
    if (column == CheckBox && row->data(0, kElementRole).toInt() != kNoteRow)
        selectRemoveLanguage(row->data(0, kGroupRole).toInt(), row->data(0, kElementRole).toInt());
}

// Rewrites what depends on the ticks or the purge box, and leaves the rows themselves in place so
// that open groups and the selection survive a click.
void MakeSureUninstallViewController::redraw()
{
    const auto box = [](const QString &name) { return QIcon(Images::pixmap(name, QSize(16, 16), 2.0)); };
    for (int g = 0; g < m_outline->topLevelItemCount(); ++g) {
        QTreeWidgetItem *top = m_outline->topLevelItem(g);
        const TickState state = groupState(g);
        top->setIcon(CheckBox, box(state == TickState::All    ? QStringLiteral("checkbox_yes")
                                   : state == TickState::Some ? QStringLiteral("checkbox_election")
                                                              : QStringLiteral("checkbox_no")));
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem *row = top->child(c);
            const int e = row->data(0, kElementRole).toInt();
            if (e >= 0)
                row->setIcon(CheckBox,
                             box(isTicked(g, e) ? QStringLiteral("checkbox_yes") : QStringLiteral("checkbox_no")));
        }
    }
    // An empty choice cannot be confirmed; the button's handler checks the same condition again.
    m_deleteButton->setButtonEnabled(!m_ticks.isEmpty());
    // One size throughout: what is ticked, as the list measured it.
    for (int g = 0; g < m_outline->topLevelItemCount(); ++g)
        m_outline->topLevelItem(g)->setText(Size, sizeTextOf(tickedBytes(g)));
    m_total->setText(UninstallTexts::confirmationTotal(int(m_ticks.size()), sizeTextOf(tickedBytes(-1))));
}
