#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/BrowserDesktop.h"
#include "Features/Browser/BrowserTableActions.h"
#include "Features/Browser/EntryOpener.h"
#include "Features/Browser/EntryPropertiesView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSettings;
class QShortcut;
class QStackedWidget;
class QToolButton;

class QTimer;

namespace kestro {

class BreadcrumbBar;
class BrowserPlaceholder;
class BrowserTableView;
class QuickLookController;

// The content of an archive window: the tool bar with the search, the breadcrumb bar, the entry table or a
// placeholder for the load state in the middle, the status bar below. Everything shown comes from the model; the
// view starts the load the first time it is shown. Files dropped on it are opened (archives) or offered for
// compression (everything else).
class ArchiveBrowserView : public QWidget {
    Q_OBJECT

public:
    ArchiveBrowserView(ArchiveBrowserModel &model, QuickLookController &quickLook, BrowserDesktop desktop,
                       QSettings &settings, QWidget *parent = nullptr);

    // The encoding picker's entry for the automatic choice.
    static constexpr int automaticEncodingItem = 0;
    static const char *displayName(NameEncoding encoding);

    BrowserTableView *table() const { return table_; }
    BrowserPlaceholder *placeholder() const { return placeholder_; }
    BreadcrumbBar *breadcrumb() const { return breadcrumb_; }
    QLineEdit *searchField() const { return search_; }
    // How long the search field waits after the last keystroke before it searches.
    static constexpr int searchDelayMilliseconds = 150;
    QComboBox *scopePicker() const { return scope_; }
    QLabel *statusLabel() const { return status_; }
    QLabel *formatBadge() const { return badge_; }
    QLabel *encryptedLabel() const { return encrypted_; }
    QLabel *volumeLabel() const { return volumes_; }
    // Shown while the listing stepped over damage: some of the archive's items may be missing from it.
    QLabel *damageLabel() const { return damaged_; }
    QToolButton *extractButton() const { return extract_; }
    QToolButton *extractToButton() const { return extractTo_; }
    QToolButton *testButton() const { return test_; }
    QComboBox *encodingPicker() const { return encoding_; }
    const BrowserTableActions &actions() const { return actions_; }
    // Shows while a quiet extraction runs; Escape or its button stops them.
    QWidget *quietWorkIndicator() const { return quietWork_; }
    // Archives go to the desktop's opener, everything else to one compress sheet on this window.
    QCoro::Task<> openDropped(std::vector<Url> urls);
    // The properties of the row chosen last; null while none are shown.
    EntryPropertiesView *properties() const { return properties_; }
    bool isShowingTable() const;

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Down in the search field goes on into the rows.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BrowserTableActions makeTableActions();
    void runOnModel(QCoro::Task<> (ArchiveBrowserModel::*operation)(QPointer<QWidget>));
    void showToolbarState();
    void showEncodingPicker();
    void chooseEncoding(int item);
    void showVolumes();
    void showBadgeBackground();
    void showProperties(const EntryTree::Node &node);
    void startLoad();
    void showContent();
    // A new window starts in its rows, as a file manager's does.
    void takeFirstFocus();
    void showBreadcrumb();
    void showStatus();
    QWidget *makeToolBar();
    QToolButton *makeToolButton(std::string_view key, const char *symbol);
    QWidget *makeLoadingPage();
    QWidget *makeStatusBar();
    // A label of the status bar with its icon before it, as tall as the label's text.
    QWidget *makeIconRow(const char *icon, QLabel *label, QWidget *parent);
    QWidget *makeQuietWorkIndicator();
    void showQuietWork();

    ArchiveBrowserModel &model_;
    QuickLookController &quickLook_;
    BrowserDesktop desktop_;
    BrowserTableActions actions_;
    std::shared_ptr<EntryOpener> opener_;
    QToolButton *extract_;
    QToolButton *extractTo_;
    QToolButton *test_;
    QComboBox *encoding_;
    BreadcrumbBar *breadcrumb_;
    QLineEdit *search_;
    QTimer *searchDelay_;
    QComboBox *scope_;
    QStackedWidget *content_;
    QWidget *loading_;
    BrowserTableView *table_;
    BrowserPlaceholder *placeholder_;
    QLabel *status_;
    QLabel *badge_;
    QLabel *encrypted_;
    QLabel *volumes_;
    QLabel *damaged_;
    QWidget *quietWork_;
    QShortcut *stopQuietWork_;
    QPointer<EntryPropertiesView> properties_;
    bool loadStarted_ = false;
    bool tookFirstFocus_ = false;
};

} // namespace kestro
