#pragma once

#include <QPointer>
#include <QWidget>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/BrowserTableActions.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSettings;
class QStackedWidget;

namespace kestro {

class BreadcrumbBar;
class BrowserPlaceholder;
class BrowserTableView;
class EntryPropertiesView;

// The content of an archive window: the breadcrumb bar and the search above, the entry table or a placeholder for
// the load state in the middle, the status bar below. Everything shown comes from the model; the view starts the
// load the first time it is shown.
class ArchiveBrowserView : public QWidget {
    Q_OBJECT

public:
    ArchiveBrowserView(ArchiveBrowserModel &model, QSettings &settings, QWidget *parent = nullptr);

    BrowserTableView *table() const { return table_; }
    BrowserPlaceholder *placeholder() const { return placeholder_; }
    BreadcrumbBar *breadcrumb() const { return breadcrumb_; }
    QLineEdit *searchField() const { return search_; }
    QComboBox *scopePicker() const { return scope_; }
    QLabel *statusLabel() const { return status_; }
    QLabel *formatBadge() const { return badge_; }
    QLabel *encryptedLabel() const { return encrypted_; }
    // The properties of the row chosen last; null while none are shown.
    EntryPropertiesView *properties() const { return properties_; }
    bool isShowingTable() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    BrowserTableActions tableActions();
    void showProperties(const EntryTree::Node &node);
    void startLoad();
    void showContent();
    void showBreadcrumb();
    void showStatus();
    QWidget *makeTopBar();
    QWidget *makeLoadingPage();
    QWidget *makeStatusBar();

    ArchiveBrowserModel &model_;
    BreadcrumbBar *breadcrumb_;
    QLineEdit *search_;
    QComboBox *scope_;
    QStackedWidget *content_;
    QWidget *loading_;
    BrowserTableView *table_;
    BrowserPlaceholder *placeholder_;
    QLabel *status_;
    QLabel *badge_;
    QLabel *encrypted_;
    QPointer<EntryPropertiesView> properties_;
    bool loadStarted_ = false;
};

} // namespace kestro
