/*
 * Turns Qt's file dialog into a picker that takes folders as well as files, with a second list for
 * names the dialog cannot show. The second list is refilled when the panel is shown and when the
 * user enters a folder, by reading the folder's raw names and keeping those that do not survive
 * decoding. The two selections exclude each other through signal handlers. On confirm, accept()
 * reads both, falls back to the typed name, and stores the result before closing, because the
 * selection readers work only on visible views.
 */
#include "ui/fileeraser/FileEraserOpenPanel.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

#include "core/erasure/EraseTexts.h"
#include "core/settings/SizeText.h"
#include "platform/Services.h"

#include <QIdentityProxyModel>
#include <QLocale>

namespace {

// Qt's file model writes sizes and dates in the system's locale and calls
// a folder "Folder" whatever the language; the panel says them as the File
// Eraser's list does.
class PanelColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *fs = qobject_cast<QFileSystemModel *>(sourceModel());
        // Only the displayed text of columns 1 to 3 is replaced; icons, alignment and the name
        // column stay Qt's. Without a file system model as source, everything passes through.
        if (!fs || role != Qt::DisplayRole || index.column() == 0)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            // A folder's size stays blank. A negative size is raised to 0 before the cast, since
            // -1 would become 18446744073709551615 as uint64_t.
            return fs->isDir(source) ? QString()
                                     : SizeText::byteToSizeWithByte(uint64_t(qMax<qint64>(0, fs->size(source))));
        case 2: return fs->isDir(source) ? QStringLiteral("文件夹") : QIdentityProxyModel::data(index, role);
        case 3: return QLocale().toString(fs->lastModified(source), QLocale::ShortFormat);
        default: return QIdentityProxyModel::data(index, role);
        }
    }
};

// Qt's own test for a name its file model leaves out.
bool decodes(const QByteArray &name)
{
    // A round trip: a lone byte 0xFF decodes to the replacement character U+FFFD, which encodes to
    // three different bytes, so the comparison fails. A valid UTF-8 name comes back unchanged.
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

} // namespace

FileEraserOpenPanel::FileEraserOpenPanel(QWidget *parent) : QFileDialog(parent)
{
    // The views, the grid layout and the button box used below exist only in Qt's own dialog, not
    // in a native one, so this comes first.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    // QDir::Hidden is left out, so dot files do not appear; QDir::System lets in sockets, FIFOs
    // and device files.
    setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    setLabelText(QFileDialog::Accept, QStringLiteral("添加"));
    setWindowTitle(QStringLiteral("添加要擦除的文件或文件夹"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Must precede the selection connections below: setting the proxy gives the views a new model
    // and with it new selection models, and connections to the old ones would no longer fire.
    setProxyModel(new PanelColumns(this));
    // Qt renames the confirm button "Open" while a folder is selected; here a
    // selected folder is something to add, so the button keeps its label.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &FileEraserOpenPanel::keepConfirmLabel, Qt::QueuedConnection);
    }

    m_undecodableTitle = new QLabel(QStringLiteral("名称无法解码的项目（按转义形式列出）："), this);
    m_undecodable = new QListWidget(this);
    m_undecodable->setObjectName(QStringLiteral("undecodableList"));
    m_undecodable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_undecodable->setMaximumHeight(110);
    m_undecodableTitle->hide();
    m_undecodable->hide();
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        // Grid rows count from 0, so rowCount() is the first free one: with 4 rows, the title goes
        // to row 4 and the list to row 5.
        const int row = grid->rowCount();
        grid->addWidget(m_undecodableTitle, row, 0, 1, grid->columnCount());
        grid->addWidget(m_undecodable, row + 1, 0, 1, grid->columnCount());
    }
    // Queued, so that the label is set after Qt's own handlers for the same change have run.
    connect(m_undecodable, &QListWidget::itemSelectionChanged, this, &FileEraserOpenPanel::keepConfirmLabel,
            Qt::QueuedConnection);
    // One choice at a time: what is selected in one list is what "添加" adds.
    connect(m_undecodable, &QListWidget::itemSelectionChanged, this, [this] {
        // An emptied selection must not clear the views. Otherwise, selecting a file above would
        // clear this list, and that change would in turn wipe the file just selected. The
        // hasSelection() test in the handler below guards the other direction.
        if (m_undecodable->selectedItems().isEmpty())
            return;
        for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
            if (view != m_undecodable && view->selectionModel() && view->selectionModel()->hasSelection())
                view->clearSelection();
        }
    });
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        if (view == m_undecodable || !view->selectionModel())
            continue;
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
            if (view->selectionModel()->hasSelection())
                m_undecodable->clearSelection();
        });
    }
    // A double-clicked folder in this list is chosen, not opened as in the view above.
    connect(m_undecodable, &QListWidget::itemDoubleClicked, this, &FileEraserOpenPanel::accept);
    connect(this, &QFileDialog::directoryEntered, this, &FileEraserOpenPanel::listUndecodable);
}

void FileEraserOpenPanel::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    // Covers the folder shown first; directoryEntered reports only later moves by the user.
    listUndecodable();
}

void FileEraserOpenPanel::listUndecodable()
{
    // Cleared before reading, so a folder that cannot be listed leaves the list empty and hidden
    // instead of showing the previous folder's names.
    m_undecodable->clear();
    // The folder shown was reached through Qt, so its own path decodes.
    QByteArray folder = QFile::encodeName(directory().absolutePath());
    QList<QByteArray> names;
    if (!folder.isEmpty() && platform::systemServices().fileSystem->listFolder(folder, &names)) {
        // "/home" becomes "/home/", while the root is already "/" and must not become "//".
        if (!folder.endsWith('/'))
            folder += '/';
        struct Entry {
            QByteArray path;
            QString shown;
            bool isFolder;
        };
        QList<Entry> entries;
        for (const QByteArray &name : std::as_const(names)) {
            // Hidden names stay hidden here as in the view above.
            if (name.startsWith('.') || decodes(name))
                continue;
            const QByteArray path = folder + name;
            struct stat st {
            };
            // lstat() does not follow links, so a link to a folder counts as a file. An entry that
            // cannot be examined is still listed, also as a file.
            const bool isFolder = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            entries.append({path, EraseTexts::displayPath(name), isFolder});
        }
        // Folders first, then by name, as the view above orders them.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.isFolder != b.isFolder)
                return a.isFolder;
            return QString::localeAwareCompare(a.shown, b.shown) < 0;
        });
        QFileIconProvider icons;
        for (const Entry &e : std::as_const(entries)) {
            // The list owns its items, so clear() deletes them on the next refill.
            auto *item = new QListWidgetItem(
                icons.icon(e.isFolder ? QFileIconProvider::Folder : QFileIconProvider::File), e.shown, m_undecodable);
            // The shown text is escaped and cannot serve as a path; selectedUndecodable() reads
            // these raw bytes back.
            item->setData(Qt::UserRole, e.path);
            item->setToolTip(EraseTexts::displayPath(e.path));
        }
    }
    const bool any = m_undecodable->count() > 0;
    m_undecodableTitle->setVisible(any);
    m_undecodable->setVisible(any);
}

QList<QByteArray> FileEraserOpenPanel::selectedUndecodable() const
{
    QList<QByteArray> paths;
    // Also true once the dialog itself is hidden, so the selection has to be read before closing.
    if (!m_undecodable->isVisible())
        return paths;
    for (const QListWidgetItem *item : m_undecodable->selectedItems())
        paths.append(item->data(Qt::UserRole).toByteArray());
    return paths;
}

void FileEraserOpenPanel::keepConfirmLabel()
{
    auto *box = findChild<QDialogButtonBox *>();
    // Enabled after each selection change, because Qt's own state for the button takes no account
    // of the second list. Confirming with nothing chosen is stopped in accept().
    if (QPushButton *ok = box ? box->button(QDialogButtonBox::Open) : nullptr) {
        ok->setText(QStringLiteral("添加"));
        ok->setEnabled(true);
    }
}

QStringList FileEraserOpenPanel::selectedInView() const
{
    QStringList paths;
    auto *fsModel = findChild<QFileSystemModel *>();
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->selectionModel() || !fsModel)
            continue;
        // Skips views on other models, such as the sidebar and the undecodable list.
        if (view->model() != fsModel && !qobject_cast<QAbstractProxyModel *>(view->model()))
            continue;
        for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
            // In the detail view a selected row yields one index per column; the name column alone
            // stands for the row.
            if (index.column() != 0)
                continue;
            QModelIndex source = index;
            if (auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model()))
                source = proxy->mapToSource(index);
            if (source.model() != fsModel)
                continue;
            const QString path = fsModel->filePath(source);
            if (!path.isEmpty() && !paths.contains(path))
                paths.append(path);
        }
        // The first visible view with a usable selection decides; selections are not merged across
        // views.
        if (!paths.isEmpty())
            break;
    }
    return paths;
}

void FileEraserOpenPanel::accept()
{
    QStringList chosen = selectedInView();
    const QList<QByteArray> chosenRaw = selectedUndecodable();
    if (chosen.isEmpty() && chosenRaw.isEmpty()) {
        // A name typed into the field, relative to the folder shown.
        for (const QString &path : selectedFiles()) {
            if (QFileInfo::exists(path))
                chosen.append(path);
        }
    }
    // The panel stays open, and the previous confirmed choice is left untouched.
    if (chosen.isEmpty() && chosenRaw.isEmpty())
        return;
    m_chosen = chosen;
    m_chosenRaw = chosenRaw;
    // QFileDialog::accept would open a chosen folder instead of taking it:
    // folders are erased whole, so the choice ends the dialog as it stands.
    QDialog::accept(); // NOLINT(bugprone-parent-virtual-call)
}
