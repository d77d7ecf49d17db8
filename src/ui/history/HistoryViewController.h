#pragma once

class QLabel;

#include "core/certificate/CertificatePdf.h"
#include "core/certificate/ReportFile.h"
#include "core/history/HistoryRow.h"

#include <QStringList>
#include <QWidget>

class HistoryRunsModel;
class HistoryOutlineView;
class TextImageButton;

class HistoryVCDelegate
{
public:
    virtual ~HistoryVCDelegate() = default;
    virtual void closeHistoryView() = 0;
};

// The erasure history of both kinds of run, newest first, each run a group
// that opens to its rows. The user deletes one run, clears everything, or
// exports one run's signed certificate as an HTML page, a PDF or JSON.
class HistoryViewController : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryViewController(QWidget *parent = nullptr);

    void setDelegate(HistoryVCDelegate *delegate) { m_delegate = delegate; }

    // (Re)loads the list from the store; the newest run opens.
    void getEraserHistory();
    // The selected row's number and, for a run row, its time key.
    void selectRow(int visibleRow);
    void clickDeleteWithDate(const QString &timeKey);
    void clickExportWithDate(const QString &timeKey);
    void emptyAllButtonAction();
    void closeButtonAction();
    // Asks for a file and a format and writes the run's certificate there.
    void getHistorySavePath(const QString &timeKey);
    // The file a name chosen in the save panel stands for: with the chosen
    // format's extension, added only when the name has none of a
    // certificate's (".html", ".pdf", ".json") already.
    static QString exportPath(const QString &chosen, ReportFile::Format format = ReportFile::Format::Html);
    // Writes the certificate of the run; false with why in error.
    bool writeCertificate(const QString &path, const QString &timeKey, ReportFile::Format format,
                          CertificatePdf::Paper paper, QString *error = nullptr);
    // The name the save panel proposes for the run recorded at timeKey.
    static QString proposedExportName(const QString &timeKey);
    // The save panel's choices, in order: page, PDF (A4), PDF (Letter), JSON.
    static QStringList exportFilters();

    const QStringList &historyAllArr() const { return m_historyAllArr; }
    const HistoryRuns &historyDic() const { return m_historyDic; }
    QString keyClickStr() const { return m_keyClickStr; }
    int selectCellIndex() const { return m_selectCellIndex; }
    // The time key of the run whose row now shows the icons, or empty.
    QString iconRunKey() const;

    HistoryOutlineView *outline() const { return m_outline; }
    HistoryRunsModel *model() const { return m_model; }
    QWidget *listPage() const { return m_listPage; }
    QWidget *emptyPage() const { return m_emptyPage; }
    QLabel *emptyNotice() const { return m_emptyNotice; }
    TextImageButton *emptyAllButton() const { return m_emptyAll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitColumns();
    void iconClicked(int visibleRow, bool isExport);

    HistoryVCDelegate *m_delegate = nullptr;
    HistoryRuns m_historyDic;
    QStringList m_historyAllArr;
    QString m_keyClickStr;
    int m_selectCellIndex = -1;

    HistoryOutlineView *m_outline = nullptr;
    HistoryRunsModel *m_model = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_emptyNotice = nullptr;
    QLabel *m_emptyDetail = nullptr;
    bool m_unreadable = false;
    TextImageButton *m_emptyAll = nullptr;
};
