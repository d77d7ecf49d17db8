#pragma once

#include <QFileDialog>
#include <QStringList>

// The open panel of the File Eraser: files and folders, several at once,
// hidden files hidden, confirm button "添加". A folder is chosen by selecting
// it and confirming, as with a file; double-clicking still opens it.
class FileEraserOpenPanel : public QFileDialog
{
    Q_OBJECT

public:
    explicit FileEraserOpenPanel(QWidget *parent = nullptr);

    // The items chosen at the last confirm.
    QStringList chosenPaths() const { return m_chosen; }

public Q_SLOTS:
    void accept() override;

private:
    QStringList selectedInView() const;
    void keepConfirmLabel();

    QStringList m_chosen;
};
