/*
 * Edits the details an exported erase certificate names and picks the key that signs it. The
 * constructor lays the widgets out at fixed positions and ends in load(), which fills them from
 * the stored settings. The chosen key path is kept in m_keyFile rather than in a widget, and
 * showKey() derives the key text and the choice of key buttons from it. Edits stay in the form
 * until saveButtonAction() stores them, while cancelling reads the stored values back. Both ways
 * out emit done(), but a save refused over its key does not.
 */
#include "ui/fileeraser/CertificateInfoVC.h"

#include "core/certificate/SigningKey.h"
#include "core/history/CertificateInfo.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"
#include "platform/SystemInfo.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/TextImageButton.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// One sheet covers both widget kinds so that the editable combo box looks like the line edits.
// Keep it ASCII, as it is read with fromLatin1().
const char kFieldStyle[] = "QLineEdit, QComboBox { color: white; background: rgb(32,32,39);"
                           " border: 1px solid rgba(255,255,255,0.15); border-radius: 4px; padding: 0 8px; }"
                           "QLineEdit:focus, QComboBox:focus { border-color: rgb(18,115,239); }"
                           "QComboBox::drop-down { border: none; width: 24px; }"
                           "QComboBox QAbstractItemView { color: white; background: rgb(50,50,61); "
                           "selection-background-color: rgb(18,115,239); }";

// The parent owns the returned edit. The left edge of 180 clears the label column, which ends at
// 64 + 110 = 174.
QLineEdit *field(QWidget *parent, const QString &name, int y)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(180, y, 440, 34);
    edit->setFont(Fonts::regular(14));
    edit->setStyleSheet(QString::fromLatin1(kFieldStyle));
    return edit;
}

} // namespace

CertificateInfoVC::CertificateInfoVC(QWidget *parent) : QWidget(parent)
{
    resize(730, 580);
    DialogKit::label(this, QStringLiteral("证书信息"), Fonts::regular(18), QRect(48, 40, 634, 30));
    DialogKit::label(this,
                     QStringLiteral("导出的擦除证书写明谁做了擦除、谁校验、介质的去向，并用下面的密钥签名。"
                                    "这些信息在每次擦除时记下。"),
                     Fonts::light(13), QRect(48, 76, 634, 40), 0.6, true);

    // Each y has to match the field placed beside it below: 136, 186, 236 and 286. The key row
    // sits at 340 because its value is a taller, two-line label starting at 336.
    const struct {
        const char *label;
        int y;
    } rows[] = {{"机构", 136}, {"操作人", 186}, {"校验人", 236}, {"介质去向", 286}, {"签名密钥", 340}};
    for (const auto &row : rows)
        DialogKit::label(this, QString::fromUtf8(row.label), Fonts::regular(14), QRect(64, row.y, 110, 34));

    m_organisation = field(this, QStringLiteral("organisation"), 136);
    m_organisation->setPlaceholderText(QStringLiteral("可选，例如公司或部门名称"));
    m_operator = field(this, QStringLiteral("operator"), 186);
    // Left empty, the certificate names the account's owner.
    m_operator->setPlaceholderText(QStringLiteral("留空时为 %1").arg(platform::runningUserFullName()));
    m_validator = field(this, QStringLiteral("validator"), 236);
    m_validator->setPlaceholderText(QStringLiteral("可选，核对擦除结果的人"));
    m_destination = new QComboBox(this);
    m_destination->setObjectName(QStringLiteral("destination"));
    m_destination->setEditable(true);
    // Adding items to an empty combo box selects the first one, so a suggestion would look like an
    // entered value if load() did not set the text afterwards.
    m_destination->addItems(CertificateInfo::suggestedDestinations());
    m_destination->setGeometry(180, 286, 440, 34);
    m_destination->setFont(Fonts::regular(14));
    m_destination->setStyleSheet(QString::fromLatin1(kFieldStyle));
    m_destination->lineEdit()->setPlaceholderText(QStringLiteral("可选，介质之后的去向"));
    // Return in the editable box would otherwise add the typed text to the suggestions.
    m_destination->setInsertPolicy(QComboBox::NoInsert);

    m_key = DialogKit::label(this, QString(), Fonts::light(12), QRect(180, 336, 440, 44), 0.6, true);
    m_key->setObjectName(QStringLiteral("key"));
    auto *choose = DialogKit::linkButton(this, QStringLiteral("选择密钥文件…"), Fonts::light(13),
                                         QRect(180, 384, 120, 24), false);
    connect(choose, &QPushButton::clicked, this, &CertificateInfoVC::chooseKeyFile);
    m_installationKey = DialogKit::linkButton(this, QStringLiteral("使用本机密钥"), Fonts::light(13),
                                              QRect(320, 384, 120, 24), false);
    // An empty path stands for the installation key throughout this class.
    connect(m_installationKey, &QPushButton::clicked, this, [this] { useKeyFile(QString()); });

    m_problem = DialogKit::label(this, QString(), Fonts::light(12), QRect(64, 420, 618, 60), 1.0, true);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::failure().name(QColor::HexRgb)));

    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(430, 500, 120, 36));
    connect(m_cancel, &QAbstractButton::clicked, this, &CertificateInfoVC::cancelButtonAction);
    m_save = DialogKit::primaryButton(this, QStringLiteral("保存"), QRect(562, 500, 120, 36));
    connect(m_save, &QAbstractButton::clicked, this, &CertificateInfoVC::saveButtonAction);
    // Return in a field saves, as it commits a form.
    for (QLineEdit *edit : {m_organisation, m_operator, m_validator, m_destination->lineEdit()})
        connect(edit, &QLineEdit::returnPressed, this, &CertificateInfoVC::saveButtonAction);
    // Comes last because load() and showKey() write to widgets created above.
    load();
}

void CertificateInfoVC::load()
{
    const CertificateInfo info = CertificateInfo::stored();
    m_organisation->setText(info.organisation);
    m_operator->setText(info.operatorName);
    m_validator->setText(info.validator);
    m_destination->setCurrentText(info.destination);
    m_keyFile = UserDefaults::value(UserDefaultsKeys::CertificateKeyFile).toString();
    // showKey() returns early for the installation key without touching this label, so an earlier
    // key's error would stay visible.
    m_problem->clear();
    showKey();
}

// Reads the key file on every call. A file that loads shows its path with the fingerprint below;
// one that does not shows the path alone and the reason in m_problem.
void CertificateInfoVC::showKey()
{
    m_installationKey->setVisible(!m_keyFile.isEmpty());
    if (m_keyFile.isEmpty()) {
        // Only the path is shown, with no attempt to load, since this key may not exist before the
        // first export.
        m_key->setText(QStringLiteral("本机密钥（%1），首次导出证书时生成").arg(SigningKey::installationKeyPath()));
        return;
    }
    SigningKey::Failure failure;
    const std::optional<SigningKey> key = SigningKey::loadPrivate(m_keyFile, true, &failure);
    m_key->setText(key ? QStringLiteral("%1\n%2").arg(m_keyFile, key->fingerprint()) : m_keyFile);
    m_problem->setText(key ? QString() : failure.text);
}

// Changes the form only. An unusable file is still taken here, with its problem shown, and is
// refused on saving.
void CertificateInfoVC::useKeyFile(const QString &path)
{
    m_keyFile = path;
    m_problem->clear();
    showKey();
}

void CertificateInfoVC::chooseKeyFile()
{
    QFileDialog panel(window(), QStringLiteral("选择签名密钥"));
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilters({QStringLiteral("Ed25519 私钥 (*.pem *.key)"), QStringLiteral("所有文件 (*)")});
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
    if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
        useKeyFile(panel.selectedFiles().constFirst());
}

// Returns false, with nothing stored and done() not emitted, when the chosen key file does not
// load.
bool CertificateInfoVC::saveButtonAction()
{
    // A key that cannot sign is never stored: every export would then fail.
    if (!m_keyFile.isEmpty()) {
        SigningKey::Failure failure;
        // Loaded again although showKey() already did so, because the file may have changed or
        // gone since then.
        if (!SigningKey::loadPrivate(m_keyFile, true, &failure)) {
            m_problem->setText(failure.text);
            return false;
        }
    }
    CertificateInfo info;
    info.organisation = m_organisation->text();
    // A placeholder is not part of text(), so an operator left blank is passed on as empty, not as
    // the account owner's name.
    info.operatorName = m_operator->text();
    info.validator = m_validator->text();
    info.destination = m_destination->currentText();
    info.store();
    // Stores the path, not the key itself, so the file has to stay where it is.
    UserDefaults::setValue(UserDefaultsKeys::CertificateKeyFile, m_keyFile);
    Q_EMIT done();
    return true;
}

void CertificateInfoVC::cancelButtonAction()
{
    // Drops unsaved edits, including a newly chosen key, so the form shows the stored values if it
    // is opened again.
    load();
    Q_EMIT done();
}

void CertificateInfoVC::paintEvent(QPaintEvent *)
{
    DialogKit::paintBackground(this, 0);
}
