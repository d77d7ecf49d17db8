#include "ui/fileeraser/DragView.h"

#include "core/log/Log.h"
#include "ui/widgets/Colors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace {

QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile()) {
            QString path = url.toLocalFile();
            // "file:///home/u/dir/" names the folder itself.
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            // Something dragged from a stale view may be gone by now: refused
            // like a path that is not local, never listed as "0 byte". The
            // entry itself is asked about, not what a link points to.
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            paths.append(path);
        }
    }
    return paths;
}

// What a drag must carry for the area to light up: file names or image data.
// Names that turn out not to be local files are refused at the drop.
bool offersSomethingWeTake(const QMimeData *mime)
{
    return mime && (mime->hasUrls() || mime->hasImage());
}

} // namespace

DragView::DragView(QWidget *parent)
    : QWidget(parent)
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
    const QStringList paths = localPaths(event->mimeData());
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
