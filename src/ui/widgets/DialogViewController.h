#pragma once

#include <QPointer>
#include <QWidget>

// What every dialog's controller shares: the window that shows it (its
// superDelegate), which its buttons close, and the dialog's rounded background.
class DialogViewController : public QWidget
{
    Q_OBJECT

public:
    explicit DialogViewController(QWidget *parent = nullptr);

    void setSuperDelegate(QWidget *window) { m_superDelegate = window; }
    QWidget *superDelegate() const { return m_superDelegate; }
    // Closes the window that shows the dialog, which ends its modal run.
    void closeWindow();

    // Shows dialog (which the popup window takes over) in a borderless window
    // centred on the screen and runs it modally until it is closed.
    static int runModal(DialogViewController *dialog, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_superDelegate;
};
