/*
 * Builds the Settings window and keeps one page at a time in it. A choice in the sidebar, a
 * request through SettingsNavigation and a direct call all end in setSelection, which records the
 * page, brings the sidebar row into line and has showPage replace the page widget through its
 * factory. While the window is shown, a timer asks the services to read the extension status
 * again, and their change signal redraws the footer button.
 */
#include "Features/Settings/SettingsRootView.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Features/Settings/AboutView.h"
#include "Features/Settings/CompressSettingsView.h"
#include "Features/Settings/ExtractSettingsView.h"
#include "Features/Settings/FeaturedAppsView.h"
#include "Features/Settings/FinderExtensionSettingsView.h"
#include "Features/Settings/GeneralSettingsView.h"
#include "Features/Settings/PerformanceSettingsView.h"
#include "Features/Settings/SecretClipboard.h"
#include "Features/Settings/SettingsNavigation.h"
#include "Features/Settings/VaultSettingsView.h"
#include "Shared/Components/CloseKey.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/Appearance.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

// The circle spans 3.5 to 10.5 of the 14 pixels in both directions, so 3.5 pixels stay clear on
// each side.
QIcon dot(const QColor &colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3.5, 3.5, 7, 7));
    return QIcon(pixmap);
}

// The page under its title, scrolling when it is taller than the window, laid out as the form pages are: the
// page's own margins complete the frame's.
QWidget *titledFrame(QWidget *page, SettingsPage shown) {
    auto *frame = new QScrollArea;
    frame->setWidgetResizable(true);
    frame->setFrameShape(QFrame::NoFrame);
    // As the form pages' frame: no stop of its own for Tab.
    frame->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(6, 12, 6, 0);
    column->setSpacing(0);
    auto *title = new QLabel(localized(titleKey(shown)));
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(KestroTypography::pageTitle());
    title->setContentsMargins(12, 0, 12, 0);
    column->addWidget(title);
    // The stretch of 1 gives the page the height left under the title. The page now belongs to the
    // content widget, so deleting the frame deletes it too.
    column->addWidget(page, 1);
    frame->setWidget(content);
    return frame;
}

} // namespace

// The clipboard guard is a child of this view, so it is still there while the destructor's body
// deletes the page that may refer to it.
SettingsRootView::SettingsRootView(SettingsContext context, SettingsNavigation &requested, QWidget *parent)
    : QWidget(parent), context_(context), requested_(requested),
      clipboard_(new SecretClipboard(SecretClipboard::defaultLifetime, this)),
      appearance_(context.settings.settings().appearance) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(localized("settings.title"));
    installCloseKey(*this);
    setMinimumSize(760, 520);
    resize(860, 600);

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto *side = new QWidget;
    side->setObjectName(QStringLiteral("settings.sidebar"));
    side->setMinimumWidth(180);
    side->setMaximumWidth(240);
    side->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    sidebar_ = new QListWidget;
    sidebar_->setObjectName(QStringLiteral("settings.sidebar.list"));
    sidebar_->setAccessibleName(localized("settings.title"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(20, 20));
    sidebar_->setSpacing(1);
    // Rows follow availableSettingsPages, so a row number is also an index into that array. The
    // row handler and setSelection convert between the two on that basis.
    for (SettingsPage page : availableSettingsPages) {
        auto *row = new QListWidgetItem(ThemeIcon::named(symbol(page)), localized(titleKey(page)));
        row->setData(Qt::UserRole, static_cast<int>(page));
        row->setSizeHint(QSize(0, 30));
        sidebar_->addItem(row);
    }
    sideColumn->addWidget(sidebar_, 1);

    auto *footer = new QWidget;
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(14, 8, 14, 8);
    footerColumn->setSpacing(4);
    // A flat tool button follows the palette as every other control does; a style sheet would pin its colours to
    // those of the moment it was polished.
    status_ = new QToolButton;
    status_->setObjectName(QStringLiteral("settings.sidebar.extension"));
    status_->setAutoRaise(true);
    status_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    status_->setFont(KestroTypography::caption());
    footerColumn->addWidget(status_, 0, Qt::AlignLeft);
    version_ = new SecondaryLabel(QString::fromStdString(L10n::format(
        "settings.sidebar.version %@ %@", {context_.services.shortVersion(), context_.services.buildNumber()})));
    version_->setObjectName(QStringLiteral("settings.sidebar.version"));
    version_->setFont(KestroTypography::caption());
    footerColumn->addWidget(version_);
    sideColumn->addWidget(footer);
    columns->addWidget(side);

    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    columns->addWidget(separator);

    auto *detail = new QWidget;
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail, 1);

    // The factories run when a page is selected, not here, and capture this so that they read the
    // members rather than the constructor's parameters.
    setPageFactory(SettingsPage::general, [this] { return new GeneralSettingsView(context_); });
    setPageFactory(SettingsPage::extract, [this] { return new ExtractSettingsView(context_); });
    setPageFactory(SettingsPage::compress, [this] { return new CompressSettingsView(context_); });
    setPageFactory(SettingsPage::performance, [this] { return new PerformanceSettingsView(context_); });
    setPageFactory(SettingsPage::vault, [this] { return new VaultSettingsView(context_, *clipboard_); });
    setPageFactory(SettingsPage::finder, [this] { return new FinderExtensionSettingsView(context_); });
    setPageFactory(SettingsPage::permissions, [this] { return context_.permissionsPage(); });
    setPageFactory(SettingsPage::apps,
                   [this] { return new FeaturedAppsView(context_.featuredApps, context_.featuredAppsPolicy); });
    setPageFactory(SettingsPage::about, [] { return new AboutView; });

    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // No row selected shows the General page.
        setSelection(row < 0 ? SettingsPage::general : availableSettingsPages.at(static_cast<std::size_t>(row)));
    });
    connect(&requested_, &SettingsNavigation::pageChanged, this, [this] {
        // A request that was reset to no page leaves the shown page as it is.
        if (const auto page = requested_.page()) {
            setSelection(*page);
        }
    });
    connect(&context_.services, &SettingsServices::extensionEnabledChanged, this, &SettingsRootView::refreshStatus);
    connect(status_, &QToolButton::clicked, this, [this] { context_.services.showExtensionManagement(); });
    connect(&context_.settings, &SettingsStore::settingsChanged, this, &SettingsRootView::followAppearance);
    statusPoll_.setInterval(statusPollInterval);
    connect(&statusPoll_, &QTimer::timeout, this, [this] { context_.services.refreshExtensionStatus(); });

    // Moves the list from no row to row 0, so the row handler runs and builds the General page. It
    // must therefore follow both the factories and the connections.
    sidebar_->setCurrentRow(0);
    refreshStatus();
}

SettingsRootView::~SettingsRootView() {
    // Pages read the stores and the clipboard guard; they go first.
    delete frame_.data();
}

void SettingsRootView::setPageFactory(SettingsPage page, PageFactory factory) {
    factories_[page] = std::move(factory);
    // While the constructor registers the factories, current_ is still null and nothing is built.
    // Later, replacing the factory of the page on screen rebuilds that page at once.
    if (page == selection_ && current_ != nullptr) {
        showPage();
    }
}

void SettingsRootView::setSelection(SettingsPage page) {
    // With current_ still null the first selection goes through, even though selection_ already
    // starts as General.
    if (page == selection_ && current_ != nullptr) {
        return;
    }
    // Stored before the sidebar moves, because setCurrentRow calls back into this method. For a
    // change from General to Vault the row goes from 0 to 4, the nested call finds Vault already
    // selected and returns, and showPage runs once.
    selection_ = page;
    const int row = static_cast<int>(std::ranges::find(availableSettingsPages, page) - availableSettingsPages.begin());
    if (sidebar_->currentRow() != row) {
        sidebar_->setCurrentRow(row);
    }
    showPage();
}

void SettingsRootView::showPage() {
    // The old page is destroyed before the new one is built, and frame_ and current_ become null
    // with it. Where a page scrolls by itself both point to the same widget, so one delete covers
    // either case.
    delete frame_.data();
    // Throws if the page has no factory; the constructor registers one for all nine.
    current_ = factories_.at(selection_)();
    // A page that does not scroll by itself gets the title and the scrolling of the form pages.
    frame_ = qobject_cast<QScrollArea *>(current_) != nullptr ? current_.data() : titledFrame(current_, selection_);
    detail_->addWidget(frame_);
    // A page joins the window's Tab order at its end, after the list's footer; Tab goes from the list into the page
    // and from the page's last control on to the footer.
    QWidget *lastControl = nullptr;
    // Follows the focus chain from the frame through its descendants and stops at the first widget
    // outside it. The frame is not its own ancestor, so coming round to it ends the walk as well.
    for (QWidget *widget = frame_->nextInFocusChain(); frame_->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            lastControl = widget;
        }
    }
    if (lastControl != nullptr) {
        QWidget::setTabOrder(lastControl, status_);
    }
    // At once: a widget added to a window on screen would otherwise appear only after the next event loop pass.
    frame_->show();
}

void SettingsRootView::refreshStatus() {
    // Takes the last known state and requests no new reading, so it can serve as the handler of
    // extensionEnabledChanged.
    const bool enabled = context_.services.isExtensionEnabled();
    status_->setIcon(dot(enabled ? KestroColor::success() : KestroColor::warning()));
    status_->setText(localized(enabled ? "settings.sidebar.extension.on" : "settings.sidebar.extension.off"));
    // Only the missing integration has somewhere to go.
    status_->setEnabled(!enabled);
}

void SettingsRootView::followAppearance() {
    const AppearanceMode mode = context_.settings.settings().appearance;
    // The signal does not say which setting changed, so the mode is compared with the last one
    // seen and passed on once per change.
    if (mode != appearance_) {
        appearance_ = mode;
        Appearance::shared().setMode(mode);
    }
}

void SettingsRootView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Reads the status at once; the timer's first tick comes two seconds later.
    context_.services.refreshExtensionStatus();
    statusPoll_.start();
}

void SettingsRootView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    statusPoll_.stop();
}

} // namespace kestro
