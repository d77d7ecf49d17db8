#pragma once

#include "ui/widgets/DialogViewController.h"

class TextImageButton;

// Asked before the window closes or the program quits while an erase or a
// wipe runs: going on keeps the data safe, leaving stops the run first.
class RunningTaskQuestion : public DialogViewController
{
    Q_OBJECT

public:
    explicit RunningTaskQuestion(QWidget *parent = nullptr);

    // Runs the question modally; true when the user chose "退出". Escape or
    // closing the window means "继续擦除".
    static bool askToQuit(QWidget *parent);

    TextImageButton *continueButton() const { return m_continue; }
    TextImageButton *quitButton() const { return m_quit; }

private:
    TextImageButton *m_continue = nullptr;
    TextImageButton *m_quit = nullptr;
};
