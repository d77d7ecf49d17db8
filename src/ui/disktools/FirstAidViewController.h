#pragma once

#include "ui/widgets/DialogViewController.h"

class QLabel;
class TextImageButton;

// The question before a first aid: "在'%@'上运行急救？" with "取消", "验证"
// (check only) and "运行" (repair). Each button closes the dialog first.
class FirstAidViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit FirstAidViewController(QWidget *parent = nullptr);
    void changeAidDiskName(const QString &name);
    QString question() const;
    TextImageButton *button(const QString &identifier) const; // cancel, verify, run

Q_SIGNALS:
    void repairDiskAction();
    void checkDiskAction();

private:
    QLabel *m_question;
};
