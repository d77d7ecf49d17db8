#pragma once

#include "core/purge/PurgeSafety.h"
#include "core/purge/PurgeWorkflow.h"
#include "ui/widgets/DialogViewController.h"

#include <QJsonObject>

#include <functional>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QRadioButton;
class TextImageButton;

// The purge of a whole device with its own command, as Disk tools and Wipe
// Disk offer it: reads what the device supports (one administrator consent,
// which the run then uses), names the device by model, serial and size,
// offers only the methods it reported, unmounts its volumes once the user
// has confirmed, runs the purge with its progress and says how it ended,
// "Purge" only when the read-back confirmed it.
class PurgeDeviceDialog : public DialogViewController
{
    Q_OBJECT

public:
    // node: the whole device (or a LUKS container). The workflow may be a
    // test's; by default the dialog makes its own.
    explicit PurgeDeviceDialog(const QString &node, purge::PurgeWorkflow *workflow = nullptr,
                               QWidget *parent = nullptr);

    // What keeps the device from a purge now; the machine's mount table and
    // swap areas unless a test says otherwise.
    void setSafetyCheck(std::function<purge::SafetyCheck(const QString &node)> check) { m_safety = std::move(check); }
    // Shows facts as if the workflow had read them (the screen's tests).
    void showFacts(const QJsonObject &facts, const QString &refusal);
    void continueButtonAction();
    void cancelButtonAction();

    QLabel *statusLabel() const { return m_status; }
    QLabel *factsLabel() const { return m_facts; }
    QLabel *warningLabel() const { return m_warning; }
    TextImageButton *continueButton() const { return m_continue; }
    TextImageButton *cancelButton() const { return m_cancel; }
    TextImageButton *okButton() const { return m_ok; }
    QList<QRadioButton *> methodButtons() const { return m_methods; }
    bool isRunning() const { return m_workflow && m_workflow->isRunning(); }

    // The confirmation's words, naming the device.
    static QString warningText(const purge::PurgeTarget &target, purge::PurgeMethod method);

private:
    void showProgress(const purge::PurgeProgress &progress);
    void showEnd(const purge::PurgeReport &report);
    void layOut(int contentBottom);

    QString m_node;
    std::function<purge::SafetyCheck(const QString &node)> m_safety;
    purge::PurgeWorkflow *m_workflow = nullptr;
    purge::PurgeTarget m_target;
    QJsonObject m_factsJson;
    QStringList m_mounted; // the device's volumes to unmount before the run
    bool m_blocked = false;
    QLabel *m_status = nullptr;
    QLabel *m_facts = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_clearPurge = nullptr;
    QProgressBar *m_bar = nullptr;
    QButtonGroup *m_group = nullptr;
    QList<QRadioButton *> m_methods;
    QList<QLabel *> m_methodNotes; // what each method does, under its button
    TextImageButton *m_continue = nullptr;
    TextImageButton *m_cancel = nullptr;
    TextImageButton *m_ok = nullptr; // in place of both once the run has ended
};
