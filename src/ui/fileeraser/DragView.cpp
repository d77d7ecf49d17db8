#include "ui/fileeraser/DragView.h"

#include "core/erasure/FileList.h"
#include "core/log/Log.h"
#include "ui/widgets/Colors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <sys/stat.h>

namespace {

// The raw bytes of the list, not QUrl's text: a name that is not valid
// UTF-8 must reach the list as the name it is.
QList<QByteArray> localPaths(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(QStringLiteral("text/uri-list")))
        return {};
    QList<QByteArray> paths = FileList::localPathsFromUriList(mime->data(QStringLiteral("text/uri-list")));
    // Something dragged from a stale view may be gone by now: refused like a
    // path that is not local, never listed as "0 byte". The entry itself is
    // asked about, not what a link points to.
    paths.removeIf([](const QByteArray &path) {
        struct stat st;
        return ::lstat(path.constData(), &st) != 0;
    });
    return paths;
}

// What a drag must carry for the area to light up: file names or image data.
// Names that turn out not to be local files are refused at the drop.
bool offersSomethingWeTake(const QMimeData *mime)
{
    return mime && (mime->hasUrls() || mime->hasImage());
}

} // namespace

DragView::DragView(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

void DragView::dragEnterEvent(QDragEnterEvent *event)
{
    if (offersSomethingWeTake(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        m_hovering = true;
        update();
        return;
    }
    event->ignore();
}

void DragView::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersSomethingWeTake(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void DragView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_hovering = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void DragView::dropEvent(QDropEvent *event)
{
    m_hovering = false;
    update();
    const QList<QByteArray> paths = localPaths(event->mimeData());
    if (!paths.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (m_delegate)
            m_delegate->viewDragAction(paths);
        return;
    }
    if (event->mimeData() && event->mimeData()->hasImage()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    Log::write(QStringLiteral("Error MyNSView performDragOperation"));
    event->ignore();
}

void DragView::paintEvent(QPaintEvent *)
{
    if (!m_hovering)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::accent(), 2, Qt::DashLine));
    p.setBrush(getColor(18, 115, 239, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
}
