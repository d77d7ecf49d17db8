#include "ui/fileeraser/FileEraserOpenPanel.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

FileEraserOpenPanel::FileEraserOpenPanel(QWidget *parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    setLabelText(QFileDialog::Accept, QStringLiteral("添加"));
    setWindowTitle(QStringLiteral("添加要擦除的文件或文件夹"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Qt renames the confirm button "Open" while a folder is selected; here a
    // selected folder is something to add, so the button keeps its label.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &FileEraserOpenPanel::keepConfirmLabel, Qt::QueuedConnection);
    }
}

void FileEraserOpenPanel::keepConfirmLabel()
{
    auto *box = findChild<QDialogButtonBox *>();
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
        if (view->model() != fsModel && !qobject_cast<QAbstractProxyModel *>(view->model()))
            continue;
        for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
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
        if (!paths.isEmpty())
            break;
    }
    return paths;
}

void FileEraserOpenPanel::accept()
{
    QStringList chosen = selectedInView();
    if (chosen.isEmpty()) {
        // A name typed into the field, relative to the folder shown.
        for (const QString &path : selectedFiles()) {
            if (QFileInfo::exists(path))
                chosen.append(path);
        }
    }
    if (chosen.isEmpty())
        return;
    m_chosen = chosen;
    // QFileDialog::accept would open a chosen folder instead of taking it:
    // folders are erased whole, so the choice ends the dialog as it stands.
    QDialog::accept(); // NOLINT(bugprone-parent-virtual-call)
}
