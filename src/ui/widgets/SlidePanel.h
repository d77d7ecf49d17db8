#pragma once

#include <QPointer>
#include <QWidget>

// A panel that slides in over a module's page from the right and out again:
// the erasure level panel and the history of the File Eraser and of Wipe
// Disk. It waits hidden off to the right and holds one content at a time.
class SlidePanel : public QWidget
{
    Q_OBJECT

public:
    explicit SlidePanel(QWidget *parent);

    // Puts content (a new widget; the panel takes it) in place of the one it
    // held, which goes, and slides in over its siblings.
    void present(QWidget *content);
    // Slides out; the content stays until the next present().
    void dismiss();
    // Whether it is shown and has left its waiting place (sliding in, out or there).
    bool isShown() const;

private:
    QPointer<QWidget> m_content;
};
