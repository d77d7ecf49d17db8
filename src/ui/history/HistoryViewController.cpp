#include "ui/history/HistoryViewController.h"

#include "core/certificate/CertificateFiles.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryRunSummary.h"
#include "ui/history/ExportViewController.h"
#include "ui/history/HistoryOutlineView.h"
#include "ui/history/HistoryRunsModel.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TextImageButton.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QStandardPaths>

namespace {

constexpr int kColumnGap = 20;
// Room in the result column for the run row's two icons beside the text.
constexpr int kIconsWidth = HistoryOutlineView::kIconsWidth + 6;

} // namespace

HistoryViewController::HistoryViewController(QWidget *parent) : QWidget(parent)
{
    resize(730, 580);
    DialogKit::label(this, QStringLiteral("擦除历史"), Fonts::regular(18), QRect(24, 18, 400, 30));

    m_listPage = new QWidget(this);
    m_listPage->setGeometry(0, 56, 730, 524);
    m_model = new HistoryRunsModel(this);
    m_outline = new HistoryOutlineView(m_listPage);
    m_outline->setObjectName(QStringLiteral("historyOutline"));
    m_outline->setModel(m_model);
    m_outline->setFont(Fonts::light(12));
    m_outline->setGeometry(24, 4, 682, 440);
    m_outline->header()->setStretchLastSection(false);
    fitColumns();
    connect(m_outline, &QAbstractItemView::pressed, this,
            [this](const QModelIndex &index) { selectRow(m_outline->visibleRowOf(index)); });
    connect(m_outline, &HistoryOutlineView::exportClicked, this, [this](int row) { iconClicked(row, true); });
    connect(m_outline, &HistoryOutlineView::deleteClicked, this, [this](int row) { iconClicked(row, false); });

    m_emptyAll = DialogKit::secondaryButton(m_listPage, QStringLiteral("清空所有"), QRect(24, 468, 112, 34));
    connect(m_emptyAll, &QAbstractButton::clicked, this, &HistoryViewController::emptyAllButtonAction);
    auto *close = DialogKit::primaryButton(m_listPage, QStringLiteral("关闭"), QRect(594, 468, 112, 34));
    connect(close, &QAbstractButton::clicked, this, &HistoryViewController::closeButtonAction);

    m_emptyPage = new QWidget(this);
    m_emptyPage->setGeometry(0, 56, 730, 524);
    auto *art = new QLabel(m_emptyPage);
    art->setPixmap(Images::pixmap(QStringLiteral("ic_history_empty"), QSize(120, 100), devicePixelRatioF()));
    art->setGeometry(305, 110, 120, 100);
    m_emptyNotice = DialogKit::label(m_emptyPage, QStringLiteral("还没有擦除记录"), Fonts::regular(15),
                                     QRect(0, 226, 730, 26));
    m_emptyNotice->setAlignment(Qt::AlignCenter);
    m_emptyDetail = DialogKit::label(m_emptyPage, QStringLiteral("每次擦除文件或磁盘后，这里都会留下一条记录。"),
                                     Fonts::light(12), QRect(0, 254, 730, 22), 0.6);
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    auto *emptyClose = DialogKit::primaryButton(m_emptyPage, QStringLiteral("关闭"), QRect(309, 310, 112, 34));
    connect(emptyClose, &QAbstractButton::clicked, this, &HistoryViewController::closeButtonAction);
    m_emptyPage->hide();
}

void HistoryViewController::getEraserHistory()
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    // A history that cannot be read is not an empty one: the runs may all
    // still be in the file, and the user must not take them for gone.
    m_unreadable = !read.result.ok();
    m_historyDic = read.runs;
    // Without the reports the rows still say what each run was and whether
    // it succeeded; only the reasons are missing.
    m_model->setRuns(m_historyDic,
                     read.result.ok() ? DoDataBase::returnDoDataBase().readGlances() : QHash<QString, ReportGlance>(),
                     [](const QString &key) { return DoDataBase::returnDoDataBase().readReport(key); });
    m_historyAllArr = m_model->keys();
    fitColumns();

    if (!m_historyAllArr.isEmpty()) {
        m_listPage->show();
        m_emptyPage->hide();
        m_emptyAll->setButtonEnabled(true);
        m_outline->expandRecursively(m_model->index(0, 0));
    } else {
        m_listPage->hide();
        m_emptyNotice->setText(m_unreadable ? QStringLiteral("擦除历史无法读取") : QStringLiteral("还没有擦除记录"));
        m_emptyDetail->setText(m_unreadable ? DoDataBase::statusText(read.result.status)
                                            : QStringLiteral("每次擦除文件或磁盘后，这里都会留下一条记录。"));
        m_emptyPage->show();
        m_emptyAll->setButtonEnabled(false);
    }
    // The selected row number outlives a reload: the icons move to whatever
    // run now stands on that row.
    const QModelIndex selected = m_outline->indexForVisibleRow(m_selectCellIndex);
    if (selected.isValid())
        m_outline->setCurrentIndex(selected);
    else
        m_outline->clearSelection();
    m_outline->setIconRow(m_selectCellIndex);
}

void HistoryViewController::selectRow(int visibleRow)
{
    const QModelIndex index = m_outline->indexForVisibleRow(visibleRow);
    if (!index.isValid())
        return;
    m_selectCellIndex = visibleRow;
    m_outline->setCurrentIndex(index);
    if (!index.parent().isValid())
        m_keyClickStr = index.siblingAtColumn(0).data(Qt::UserRole).toString();
    m_outline->setIconRow(visibleRow);
}

QString HistoryViewController::iconRunKey() const
{
    const QModelIndex index = m_outline->indexForVisibleRow(m_outline->iconRow());
    if (!index.isValid() || index.parent().isValid())
        return QString();
    return index.siblingAtColumn(0).data(Qt::UserRole).toString();
}

void HistoryViewController::iconClicked(int visibleRow, bool isExport)
{
    const QModelIndex index = m_outline->indexForVisibleRow(visibleRow);
    if (!index.isValid() || index.parent().isValid())
        return;
    const QString key = index.siblingAtColumn(0).data(Qt::UserRole).toString();
    if (isExport)
        clickExportWithDate(key);
    else
        clickDeleteWithDate(key);
}

void HistoryViewController::clickDeleteWithDate(const QString &timeKey)
{
    // The record is the only proof of what was erased: one click on the
    // wrong row must not lose it.
    if (!QuestionDialog::ask(this, QStringLiteral("要删除这条擦除记录吗？"),
                             QStringLiteral("%1 的记录将被删除，且无法恢复。").arg(displayTimeKey(timeKey)),
                             QStringLiteral("取消"), QStringLiteral("删除")))
        return;
    DoDataBase::returnDoDataBase().deleteDataWithKey(timeKey);
    getEraserHistory();
}

void HistoryViewController::clickExportWithDate(const QString &timeKey)
{
    getHistorySavePath(timeKey);
}

void HistoryViewController::fitColumns()
{
    // The kind column takes the longest standard name or kind whole, the
    // result column its text and the icons, each up to a share of the width
    // (a longer reason is cut, and shown whole as the row's tooltip); the
    // item column the rest, cut in its middle where it must be.
    const QFontMetrics fm(m_outline->font());
    // Each distinct text is measured once: a long history repeats a few
    // standards, kinds and outcomes over tens of thousands of rows.
    QSet<QString> standards{QStringLiteral("擦除标准")};
    QSet<QString> results{QStringLiteral("擦除失败"), QStringLiteral("结果")};
    for (const HistoryRunSummary &summary : m_model->summaries()) {
        standards.insert(summary.kindText());
        results.insert(summary.outcomeText());
    }
    for (const HistoryRun &run : std::as_const(m_historyDic)) {
        for (const HistoryRow &row : run)
            standards.insert(row.standard);
    }
    const int width = m_outline->viewport()->width() > 0 ? m_outline->width() - 12 : 670;
    int standard = 0;
    for (const QString &text : std::as_const(standards))
        standard = qMax(standard, fm.horizontalAdvance(text));
    standard = qMin(standard + kColumnGap, width * 38 / 100);
    int result = 0;
    for (const QString &text : std::as_const(results))
        result = qMax(result, fm.horizontalAdvance(text));
    result = qMin(result + kIconsWidth, width * 34 / 100);
    m_outline->setColumnWidth(1, standard);
    m_outline->setColumnWidth(2, result);
    m_outline->setColumnWidth(0, qMax(160, width - standard - result));
}

void HistoryViewController::emptyAllButtonAction()
{
    if (!QuestionDialog::ask(this, QStringLiteral("要清空所有擦除记录吗？"),
                             QStringLiteral("所有擦除记录将被删除，且无法恢复。"), QStringLiteral("取消"),
                             QStringLiteral("清空")))
        return;
    const QStringList keys = m_historyDic.keys();
    for (const QString &key : keys)
        DoDataBase::returnDoDataBase().deleteDataWithKey(key);
    getEraserHistory();
    m_emptyAll->setButtonEnabled(false);
    closeButtonAction();
}

void HistoryViewController::closeButtonAction()
{
    if (m_delegate)
        m_delegate->closeHistoryView();
}

QString HistoryViewController::proposedExportName(const QString &timeKey)
{
    // Named after the run, not the moment of the export: two exports of one
    // run are one certificate, and a folder of them sorts by run.
    return QStringLiteral("擦除历史(%1)").arg(timeKey);
}

QStringList HistoryViewController::exportFilters()
{
    return {QStringLiteral("网页 (*.html)"), QStringLiteral("PDF 文档，A4 纸 (*.pdf)"),
            QStringLiteral("PDF 文档，Letter 纸 (*.pdf)"), QStringLiteral("JSON 数据 (*.json)")};
}

QString HistoryViewController::exportPath(const QString &chosen, ReportFile::Format format)
{
    // The name keeps an extension it has: "x.html" stays "x.html", never
    // "x.html.html"; "x.pdf" is a PDF whatever the chosen format.
    if (ReportFile::formatOfName(chosen))
        return chosen;
    switch (format) {
    case ReportFile::Format::Pdf: return chosen + QStringLiteral(".pdf");
    case ReportFile::Format::Json: return chosen + QStringLiteral(".json");
    case ReportFile::Format::Html: break;
    }
    return chosen + QStringLiteral(".html");
}

void HistoryViewController::getHistorySavePath(const QString &timeKey)
{
    QFileDialog panel(window(), QString());
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setOption(QFileDialog::ShowDirsOnly, false);
    panel.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    panel.selectFile(proposedExportName(timeKey));
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("存储"));
    panel.setWindowTitle(QStringLiteral("导出擦除证书"));
    panel.setNameFilters(exportFilters());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    const qsizetype filter = exportFilters().indexOf(panel.selectedNameFilter());
    const ReportFile::Format chosenFormat = filter == 3   ? ReportFile::Format::Json
                                            : filter >= 1 ? ReportFile::Format::Pdf
                                                          : ReportFile::Format::Html;
    const QString path = exportPath(panel.selectedFiles().constFirst(), chosenFormat);
    const ReportFile::Format format = ReportFile::formatOfName(path).value_or(chosenFormat);
    const CertificatePdf::Paper paper = filter == 2 ? CertificatePdf::Paper::Letter : CertificatePdf::Paper::A4;
    // The file is written whole or not at all; the dialog must not say it
    // was exported when it was not, and says why.
    QString error;
    const bool written = writeCertificate(path, timeKey, format, paper, &error);
    ExportViewController::showModal(path, written, this, error);
}

bool HistoryViewController::writeCertificate(const QString &path, const QString &timeKey, ReportFile::Format format,
                                             CertificatePdf::Paper paper, QString *error)
{
    CertificateFiles::ExportRequest request;
    request.timeKey = timeKey;
    request.path = path;
    request.format = format;
    request.paper = paper;
    const CertificateFiles::ExportResult result = CertificateFiles::exportRun(request);
    if (error)
        *error = result.written ? result.reportNote : result.error;
    return result.written;
}

void HistoryViewController::paintEvent(QPaintEvent *)
{
    DialogKit::paintBackground(this, 0);
}
