#pragma once

#include <QAbstractButton>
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

    // The button that Return presses, from anywhere in the dialog (a text
    // field included), while it is shown and enabled. Without one, Return
    // presses the only labelled button of a notice and nothing where there
    // is a choice.
    void setReturnButton(QAbstractButton *button);
    QAbstractButton *returnButton() const { return m_returnButton; }

    // Shows dialog (which the popup window takes over) in a borderless window
    // centred on the screen and runs it modally until it is closed.
    static int runModal(DialogViewController *dialog, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QWidget> m_superDelegate;
    QPointer<QAbstractButton> m_returnButton;
};
