#pragma once

#include "ui/widgets/DialogViewController.h"

class FirstAidProgressBar;
class QLabel;
class QListWidget;
class TextImageButton;

// The live output of a running first aid: one row per chunk the checker
// printed, the bar, the verdict line, and "完成", which is enabled only once
// the checker has ended and is the only way to close the window.
class FirstAidOutputViewController : public DialogViewController
{
    Q_OBJECT

public:
    // repair: a repair ("修复"); otherwise a verification ("验证"), which changes nothing.
    FirstAidOutputViewController(const QString &volumeName, bool repair, QWidget *parent = nullptr);

    void changeShowOutPut(const QString &chunk);
    // 0..99 while the checker runs.
    void setProgressValue(int percent);
    // The checker ended: the bar shows 100, the verdict is shown, "完成" is enabled.
    void finish(const QString &verdict, bool succeeded);

    QStringList rows() const;
    int rowHeight(int row) const;
    double progress() const;
    QString verdict() const;
    QString title() const;
    TextImageButton *doneButton() const { return m_done; }

Q_SIGNALS:
    void closeShowAidWindow();

private:
    QListWidget *m_list;
    FirstAidProgressBar *m_bar;
    QLabel *m_verdict;
    QLabel *m_title = nullptr;
    QString m_volumeName;
    bool m_repair = false;
    TextImageButton *m_done;
};
