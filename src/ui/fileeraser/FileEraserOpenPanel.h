#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QListWidget;

// The open panel of the File Eraser: files and folders, several at once,
// hidden files hidden, confirm button "添加". A folder is chosen by selecting
// it and confirming, as with a file; double-clicking still opens it.
//
// Qt's file model leaves out every name that is not valid UTF-8, so such a
// file could only be dropped. The panel lists the folder's undecodable names
// itself, below the folder's view, escaped as the File Eraser's list shows
// them, and hands them over as the system's bytes.
class FileEraserOpenPanel : public QFileDialog
{
    Q_OBJECT

public:
    explicit FileEraserOpenPanel(QWidget *parent = nullptr);

    // The items chosen at the last confirm: the names Qt shows, as text, and
    // the undecodable ones, as the system's bytes.
    QStringList chosenPaths() const { return m_chosen; }
    QList<QByteArray> chosenUndecodable() const { return m_chosenRaw; }

    // The list of the shown folder's undecodable names (for tests).
    QListWidget *undecodableList() const { return m_undecodable; }

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList selectedInView() const;
    QList<QByteArray> selectedUndecodable() const;
    void keepConfirmLabel();
    void listUndecodable();

    QLabel *m_undecodableTitle = nullptr;
    QListWidget *m_undecodable = nullptr;
    QStringList m_chosen;
    QList<QByteArray> m_chosenRaw;
};
