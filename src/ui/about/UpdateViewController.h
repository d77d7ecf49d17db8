#pragma once

#include "ui/widgets/DialogViewController.h"
#include <QList>
#include <QVariantMap>

#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class TextImageButton;
class UpdateCheckJob;

// The Update dialog: it checks once, when it is made, whether the maker has
// published a newer version, and shows one of four pages: checking, no
// network, no update, or the update with its numbered list of what is new.
// Installing only opens the download page.
class UpdateViewController : public DialogViewController
{
    Q_OBJECT

public:
    enum class Page { Checking, NoNetwork, NoUpdate, UpdateAvailable };

    // startCheck false leaves the dialog on its checking page (for those who
    // hand it a description themselves).
    explicit UpdateViewController(bool startCheck = true, QWidget *parent = nullptr);
    ~UpdateViewController() override;

    // Shows a new dialog modally in a popup window over parent.
    static void showModal(QWidget *parent);

    // The check as a job: network probe and download on a worker, then the
    // page is chosen on the main thread. Once per dialog.
    void getVersionChange();
    // Chooses and fills the page for a description (or nothing).
    void whatIsNewVersionDiff(const std::optional<QVariantMap> &description);
    void showNoNetwork();
    void updateClickHereAction();

    Page currentPage() const { return m_page; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QWidget *whatIsNewList() const { return m_list; }
    const QList<QLabel *> &whatIsNewLines() const { return m_lines; }
    QWidget *page(Page page) const;
    TextImageButton *installButton() const { return m_install; }

    static constexpr int kListWidth = 416;
    static constexpr int kListMinHeight = 170;

private:
    void showPage(Page page);
    void fillWhatIsNew(const QVariantMap &description);
    QWidget *buildNoticePage(const QString &image, const QString &title, const QString &text,
                             const QString &buttonText);

    Page m_page = Page::Checking;
    QWidget *m_pages[4] = {};
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QList<QLabel *> m_lines;
    TextImageButton *m_install = nullptr;
    UpdateCheckJob *m_check = nullptr;
};
