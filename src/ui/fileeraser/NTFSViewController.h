#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class TextImageButton;

// The notice shown instead of adding anything from an NTFS volume: this
// program does not erase files there, and it points to the help page and to
// the Windows version.
class NTFSViewController : public QWidget
{
    Q_OBJECT

public:
    explicit NTFSViewController(QWidget *parent = nullptr);

    void setSuperDelegate(QWidget *window) { m_superDelegate = window; }
    static QString helpPageUrl();
    static QString homePageUrl();

    // Shows the notice modally in a popup window over parent.
    static void showModal(QWidget *parent);

    void okButtonAction();
    void helpButtonAction();
    void homeButtonAction();

    TextImageButton *okButton() const { return m_ok; }
    QLabel *noticeText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_superDelegate;
    QLabel *m_text = nullptr;
    TextImageButton *m_ok = nullptr;
};
