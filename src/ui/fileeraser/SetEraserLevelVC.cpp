/*
 * Builds the panel for choosing how many times a file is overwritten and whether it is verified
 * afterwards. The constructor makes one row per entry of kLevels and then selects the stored
 * count. A click passes through buttonAction to setLevelStr, which changes only the panel's own
 * state. Preferences are written in saveButtonAction alone, and both it and the cancel button
 * leave through the delegate, which closes the panel.
 */
#include "ui/fileeraser/SetEraserLevelVC.h"

#include "core/erasure/EraserStandards.h"
#include "core/settings/UserDefaults.h"
#include "ui/fileeraser/CertificateInfoVC.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/TextImageButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// identifier is the pass count in plain decimal. It is parsed as a number, compared as text with
// QString::number of the stored count and appended to object names, so a form such as "07" would
// never match a stored 7.
struct Level {
    const char *identifier;
    const char *title;
    const char *detail;
};

// The layout below has room for just these rows: five steps of 56 from 136 leave y at 416, so the
// verify box spans 420 to 456. A sixth row would push it to 476–512, into the buttons that start
// at 500.
const Level kLevels[] = {
    {"1", "擦除 1 次", "速度最快，适合日常文件"}, {"2", "擦除 2 次", "比一次覆盖多一重保障"},
    {"3", "擦除 3 次", "常见的保密要求"},         {"7", "擦除 7 次", "较高的保密要求，耗时较长"},
    {"35", "擦除 35 次", "最彻底，耗时最长"},
};

const char kRadioStyle[] = "QRadioButton { color: white; spacing: 10px; background: transparent; }"
                           "QRadioButton::indicator { width: 18px; height: 18px; }"
                           "QRadioButton::indicator:unchecked { image: url(:/images/radio_off.svg); }"
                           "QRadioButton::indicator:checked { image: url(:/images/radio_on.svg); }";

} // namespace

SetEraserLevelVC::SetEraserLevelVC(QWidget *parent) : QWidget(parent)
{
    resize(730, 580);

    DialogKit::label(this, QStringLiteral("擦除等级"), Fonts::regular(18), QRect(48, 40, 634, 30));
    DialogKit::label(this,
                     QStringLiteral("选择每个文件被覆盖的次数。次数越多越难以恢复，所需时间也越长。\n"
                                    "次数相同的其他标准可在确认擦除时选择。"),
                     Fonts::light(13), QRect(48, 76, 634, 40), 0.6, true);

    int y = 136;
    for (const Level &level : kLevels) {
        const QString id = QString::fromLatin1(level.identifier);
        auto *button = new QRadioButton(QString::fromUtf8(level.title), this);
        button->setObjectName(QStringLiteral("but_") + id);
        button->setProperty("identifier", id);
        // setLevelStr keeps the buttons exclusive instead. Qt refuses to uncheck the checked
        // button of an auto-exclusive group, so a level without a button could not clear the
        // selection.
        button->setAutoExclusive(false);
        button->setFont(Fonts::regular(14));
        button->setStyleSheet(QString::fromLatin1(kRadioStyle));
        button->setGeometry(64, y, 130, 44);
        button->setCursor(Qt::PointingHandCursor);
        // clicked comes from the user and not from setChecked, so setLevelStr does not call itself
        // again. Clicking the selected button first toggles it off, and setLevelStr checks it
        // again.
        connect(button, &QRadioButton::clicked, this, [this, button] { buttonAction(button); });
        DialogKit::label(this, QString::fromUtf8(level.detail), Fonts::light(12), QRect(200, y + 3, 482, 18), 0.6);
        // Counts are shared: the line says which standard this one runs.
        const std::optional<EraserStandards::StandardId> runs = EraserStandards::forLevel(id.toLongLong());
        // Stays empty when no standard has this count; the label is still made, so the row keeps
        // its place in m_standardLines.
        QString standard;
        if (runs) {
            const EraserStandards::Standard s = EraserStandards::Standard::of(*runs);
            standard = QStringLiteral("使用 %1：%2").arg(s.name, s.passesText());
        }
        QLabel *line = DialogKit::label(this, standard, Fonts::regular(12), QRect(200, y + 22, 482, 18), 0.85);
        line->setObjectName(QStringLiteral("standard_") + id);
        // Both lists grow together, one entry per row, because standardLine finds a label by its
        // button's index.
        m_standardLines.append(line);
        m_buttons.append(button);
        y += 56;
    }

    m_verify = new QCheckBox(QStringLiteral("擦除后校验"), this);
    m_verify->setObjectName(QStringLiteral("verify"));
    m_verify->setFont(Fonts::regular(14));
    m_verify->setStyleSheet(DialogKit::checkBoxStyle());
    m_verify->setGeometry(64, y + 4, 130, 36);
    m_verify->setCursor(Qt::PointingHandCursor);
    m_verify->setChecked(EraserStandards::verifyAfterErase());
    DialogKit::label(this, QStringLiteral("最后一遍写完后绕过缓存读回比对，不一致时报告擦除失败"), Fonts::light(12),
                     QRect(200, y + 4, 482, 36), 0.6);

    m_certificateButton = DialogKit::linkButton(this, QStringLiteral("证书信息…"), Fonts::light(13),
                                                QRect(48, 506, 120, 24), false);
    m_certificateButton->setObjectName(QStringLiteral("certificateInfo"));
    connect(m_certificateButton, &QPushButton::clicked, this, &SetEraserLevelVC::showCertificateInfo);

    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(430, 500, 120, 36));
    connect(m_cancel, &QAbstractButton::clicked, this, &SetEraserLevelVC::cancelButtonAction);

    m_save = DialogKit::primaryButton(this, QStringLiteral("保存"), QRect(562, 500, 120, 36));
    connect(m_save, &QAbstractButton::clicked, this, &SetEraserLevelVC::saveButtonAction);

    // Has to follow the loop, since the selection is made by walking m_buttons.
    setEraserLevelSelect();
}

void SetEraserLevelVC::setEraserLevelSelect()
{
    setLevelStr(QString::number(UserDefaults::eraserTimes()));
}

// Checks the matching button and unchecks the rest. With "5" no button matches, so all end up
// unchecked while m_eraserLevel still holds "5".
void SetEraserLevelVC::setLevelStr(const QString &level)
{
    m_eraserLevel = level;
    for (QRadioButton *button : std::as_const(m_buttons))
        button->setChecked(button->property("identifier").toString() == level);
}

void SetEraserLevelVC::buttonAction(QRadioButton *button)
{
    setLevelStr(button->property("identifier").toString());
}

void SetEraserLevelVC::saveButtonAction()
{
    // A count no standard writes (only an older preference can hold one)
    // changes nothing.
    if (const std::optional<EraserStandards::StandardId> id = EraserStandards::forLevel(m_eraserLevel.toLongLong()))
        EraserStandards::store(*id);
    // Stored even when the count above matched no standard, as the two settings are independent.
    EraserStandards::setVerifyAfterErase(m_verify->isChecked());
    cancelButtonAction();
}

// Nothing needs undoing here, because clicks have not touched the preferences. That also lets
// saving end with this call. Without a delegate the panel stays open.
void SetEraserLevelVC::cancelButtonAction()
{
    if (m_delegate)
        m_delegate->closeSetEraserLevelView();
}

void SetEraserLevelVC::showCertificateInfo()
{
    // Made on first use and then kept as a child of this panel; done only hides it, so the pointer
    // stays valid for the next opening.
    if (!m_certificate) {
        m_certificate = new CertificateInfoVC(this);
        connect(m_certificate, &CertificateInfoVC::done, m_certificate, &QWidget::hide);
    }
    // Runs on each opening, as the kept panel would otherwise still show what it held when it was
    // hidden.
    m_certificate->load();
    m_certificate->setGeometry(rect());
    m_certificate->show();
    m_certificate->raise();
    m_certificate->organisationField()->setFocus();
}

QRadioButton *SetEraserLevelVC::radioButton(const QString &identifier) const
{
    for (QRadioButton *button : m_buttons) {
        if (button->property("identifier").toString() == identifier)
            return button;
    }
    return nullptr;
}

// Looks up the index in m_buttons and returns the label at the same index, or null for an
// identifier without a row.
QLabel *SetEraserLevelVC::standardLine(const QString &identifier) const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons.at(i)->property("identifier").toString() == identifier)
            return m_standardLines.at(i);
    }
    return nullptr;
}

void SetEraserLevelVC::paintEvent(QPaintEvent *)
{
    DialogKit::paintBackground(this, 0);
}
