#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TextImageButton;

// "证书信息", the level panel's neighbour: who an erasure certificate names
// (organisation, operator, validator), what becomes of the media, and the
// key certificates are signed with (the installation's, or an
// organisation's own key file). "保存" stores them for the runs to come;
// either button goes back to the level panel.
class CertificateInfoVC : public QWidget
{
    Q_OBJECT

public:
    explicit CertificateInfoVC(QWidget *parent = nullptr);

    // Shows the stored values.
    void load();
    // Stores what the fields hold; false (and nothing stored) when the key
    // file named cannot sign, which the panel then says.
    bool saveButtonAction();
    void cancelButtonAction();
    // Takes this key file for signing (what the file picker hands over).
    void useKeyFile(const QString &path);

    QLineEdit *organisationField() const { return m_organisation; }
    QLineEdit *operatorField() const { return m_operator; }
    QLineEdit *validatorField() const { return m_validator; }
    QComboBox *destinationField() const { return m_destination; }
    QLabel *keyLabel() const { return m_key; }
    QLabel *problemLabel() const { return m_problem; }
    TextImageButton *saveButton() const { return m_save; }
    TextImageButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void done();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void chooseKeyFile();
    void showKey();

    QLineEdit *m_organisation = nullptr;
    QLineEdit *m_operator = nullptr;
    QLineEdit *m_validator = nullptr;
    QComboBox *m_destination = nullptr;
    QLabel *m_key = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_installationKey = nullptr;
    TextImageButton *m_save = nullptr;
    TextImageButton *m_cancel = nullptr;
    QString m_keyFile; // empty: the installation's key
};
