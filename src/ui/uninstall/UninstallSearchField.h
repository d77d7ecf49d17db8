#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class TCImageButton;

// The catalogue's search field: a magnifier while it rests, a clear button
// while it has the focus or holds text.
class UninstallSearchField : public QWidget
{
    Q_OBJECT

public:
    explicit UninstallSearchField(QWidget *parent = nullptr);

    QString text() const;
    // Empties the field and takes the focus from it (the clear button).
    void clear();

    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *searchIcon() const { return m_icon; }
    TCImageButton *clearButton() const { return m_clear; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void cleared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showResting(bool resting);

    QLineEdit *m_edit = nullptr;
    QLabel *m_icon = nullptr;
    TCImageButton *m_clear = nullptr;
};
