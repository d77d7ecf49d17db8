#pragma once

#include "core/uninstall/RemovalExecutor.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class TextImageButton;

// The bar of the removal: a dark rounded track holding a rounded bar in the
// accent gradient, as wide as the percentage says and never wider.
class UninstallProgressBar : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    void changeProgressValue(double percent);
    double value() const { return m_percent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_percent = 0;
};

// The window of a running removal: the bar and the path of the item last
// finished while it runs, then the end view with the final message, the items
// that are still there with why, and "好".
class UninstallProgressViewController : public QWidget
{
    Q_OBJECT

public:
    explicit UninstallProgressViewController(QWidget *parent = nullptr);

    void changeProgressValue(const RemovalProgress &progress);
    void showEnd(const RemovalSummary &summary);
    bool isShowingEnd() const;

    UninstallProgressBar *progressBar() const { return m_bar; }
    QLabel *pathLabel() const { return m_pathLabel; }
    QLabel *messageLabel() const { return m_message; }
    QPlainTextEdit *failureList() const { return m_failures; }
    TextImageButton *okButton() const { return m_okButton; }

Q_SIGNALS:
    void okPressed();

private:
    QWidget *m_progressView = nullptr;
    QWidget *m_endView = nullptr;
    UninstallProgressBar *m_bar = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLabel *m_endIcon = nullptr;
    QLabel *m_message = nullptr;
    QPlainTextEdit *m_failures = nullptr;
    TextImageButton *m_okButton = nullptr;
};
