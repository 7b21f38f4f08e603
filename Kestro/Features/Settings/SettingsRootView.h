#pragma once

#include <functional>
#include <map>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsPage.h"

class QLabel;
class QListWidget;
class QToolButton;
class QVBoxLayout;

namespace kestro {

class SecretClipboard;
class SettingsNavigation;

// The Settings window: a sidebar of pages with the integration status and version below it, and the selected page.
// A page is built afresh each time it is selected, so its own state lasts only while it is selected; closing or
// minimising the window keeps it.
class SettingsRootView : public QWidget {
    Q_OBJECT

public:
    using PageFactory = std::function<QWidget *()>;

    static constexpr std::chrono::seconds statusPollInterval{2};

    SettingsRootView(SettingsContext context, SettingsNavigation &requested, QWidget *parent = nullptr);
    ~SettingsRootView() override;

    // Replaces how a page is built; every page starts with its own view.
    void setPageFactory(SettingsPage page, PageFactory factory);

    SettingsPage selection() const { return selection_; }
    void setSelection(SettingsPage page);
    QWidget *currentPage() const { return current_; }
    QListWidget *sidebar() const { return sidebar_; }
    QToolButton *statusButton() const { return status_; }
    bool isPollingStatus() const { return statusPoll_.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showPage();
    void refreshStatus();
    void followAppearance();

    SettingsContext context_;
    SettingsNavigation &requested_;
    SecretClipboard *clipboard_;
    std::map<SettingsPage, PageFactory> factories_;
    SettingsPage selection_ = SettingsPage::general;
    AppearanceMode appearance_;
    QListWidget *sidebar_;
    QToolButton *status_;
    QLabel *version_;
    QVBoxLayout *detail_;
    QPointer<QWidget> current_;
    // What the detail column shows: the page, or the titled, scrolling frame around it.
    QPointer<QWidget> frame_;
    QTimer statusPoll_;
};

} // namespace kestro
