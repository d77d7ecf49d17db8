#pragma once

#include <QStringList>
#include <QWidget>

class DragViewDelegate
{
public:
    virtual ~DragViewDelegate() = default;
    // Local paths dropped on the area, in the order they came.
    virtual void viewDragAction(const QList<QByteArray> &paths) = 0;
    virtual void selectFileButtonAction() = 0;
};

// A drop area for file names from the desktop's file manager (a text/uri-list
// of local files). Image data is accepted and ignored; anything else is
// refused.
class DragView : public QWidget
{
    Q_OBJECT

public:
    explicit DragView(QWidget *parent = nullptr);

    void setDelegate(DragViewDelegate *delegate) { m_delegate = delegate; }
    bool isDragHovering() const { return m_hovering; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DragViewDelegate *m_delegate = nullptr;
    bool m_hovering = false;
};
