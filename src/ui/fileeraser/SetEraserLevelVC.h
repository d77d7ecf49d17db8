#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class CertificateInfoVC;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TextImageButton;

class SetEraserLevelVCDelegate
{
public:
    virtual ~SetEraserLevelVCDelegate() = default;
    virtual void closeSetEraserLevelView() = 0;
};

// The pass-count panel that slides in over a module: five choices (1, 2, 3, 7
// and 35 passes) and "擦除后校验". Each count names the standard it stands for
// and what that writes: the stored standard where the count is its own, else
// the first standard with that many passes. "Save" stores that standard
// (EraserTimes and EraserTimesTag together), so the name shown and recorded
// is the standard carried out.
class SetEraserLevelVC : public QWidget
{
    Q_OBJECT

public:
    explicit SetEraserLevelVC(QWidget *parent = nullptr);

    void setDelegate(SetEraserLevelVCDelegate *delegate) { m_delegate = delegate; }
    // Selects the button of the stored EraserTimes.
    void setEraserLevelSelect();
    // Shows the button whose identifier is level as selected and keeps level
    // as the current choice, also when no button has it.
    void setLevelStr(const QString &level);
    QString eraserLevel() const { return m_eraserLevel; }

    void saveButtonAction();
    void cancelButtonAction();

    QRadioButton *radioButton(const QString &identifier) const; // but_1 … but_35
    // The line under a count that names its standard.
    QLabel *standardLine(const QString &identifier) const;
    QCheckBox *verifyBox() const { return m_verify; }
    TextImageButton *saveButton() const { return m_save; }
    TextImageButton *cancelButton() const { return m_cancel; }
    // "证书信息", the panel beside this one, shown over it.
    void showCertificateInfo();
    CertificateInfoVC *certificateInfo() const { return m_certificate; }
    QPushButton *certificateButton() const { return m_certificateButton; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buttonAction(QRadioButton *button);

    SetEraserLevelVCDelegate *m_delegate = nullptr;
    QList<QRadioButton *> m_buttons;
    QList<QLabel *> m_standardLines;
    QCheckBox *m_verify = nullptr;
    TextImageButton *m_save = nullptr;
    TextImageButton *m_cancel = nullptr;
    QPushButton *m_certificateButton = nullptr;
    CertificateInfoVC *m_certificate = nullptr;
    QString m_eraserLevel;
};
