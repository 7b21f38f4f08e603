#include "Features/Browser/ArchiveBrowserView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Concurrency/SpawnOnMain.h"
#include "Features/Browser/BreadcrumbBar.h"
#include "Features/Browser/BrowserPlaceholder.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

QString localized(std::string_view key) {
    return QString::fromStdString(L10n::string(key));
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

constexpr int viewMinimumWidth = 640;
constexpr int viewMinimumHeight = 400;
constexpr int statusBarHeight = 30;

} // namespace

ArchiveBrowserView::ArchiveBrowserView(ArchiveBrowserModel &model, QSettings &settings, QWidget *parent)
    : QWidget(parent), model_(model),
      breadcrumb_(new BreadcrumbBar([this](const std::string &path) { model_.goTo(path); }, this)),
      search_(new QLineEdit(this)), scope_(new QComboBox(this)), content_(new QStackedWidget(this)),
      loading_(makeLoadingPage()), table_(new BrowserTableView(model, tableActions(), settings, this)),
      placeholder_(new BrowserPlaceholder(this)), status_(new SecondaryLabel({}, this)),
      badge_(new SecondaryLabel({}, this)), encrypted_(new SecondaryLabel({}, this)) {
    setMinimumSize(viewMinimumWidth, viewMinimumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeTopBar());
    layout->addWidget(divider(this));
    content_->addWidget(loading_);
    content_->addWidget(table_);
    content_->addWidget(placeholder_);
    layout->addWidget(content_, 1);
    layout->addWidget(divider(this));
    layout->addWidget(makeStatusBar());

    // Searching the whole archive from the keyboard leaves the text and the focus alone.
    auto *wholeArchive = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), this);
    connect(wholeArchive, &QShortcut::activated, this,
            [this] { model_.setSearchScope(ArchiveBrowserModel::SearchScope::wholeArchive); });

    connect(&model_, &ArchiveBrowserModel::stateChanged, this, &ArchiveBrowserView::showContent);
    connect(&model_, &ArchiveBrowserModel::visibleNodesChanged, this, &ArchiveBrowserView::showContent);
    connect(&model_, &ArchiveBrowserModel::searchTextChanged, this, [this] {
        const QString text = QString::fromStdString(model_.searchText());
        if (search_->text() != text) {
            search_->setText(text);
        }
        showContent();
        showBreadcrumb();
        showStatus();
    });
    connect(&model_, &ArchiveBrowserModel::searchScopeChanged, this, [this] {
        scope_->setCurrentIndex(model_.searchScope() == ArchiveBrowserModel::SearchScope::currentLevel ? 0 : 1);
    });
    connect(&model_, &ArchiveBrowserModel::currentDirectoryChanged, this, &ArchiveBrowserView::showBreadcrumb);
    connect(&model_, &ArchiveBrowserModel::listingChanged, this, &ArchiveBrowserView::showStatus);
    connect(&model_, &ArchiveBrowserModel::selectionChanged, this, &ArchiveBrowserView::showStatus);
    showContent();
    showBreadcrumb();
    showStatus();
}

QWidget *ArchiveBrowserView::makeTopBar() {
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    row->addWidget(breadcrumb_, 1);
    search_->setPlaceholderText(localized("browser.search.prompt"));
    search_->setAccessibleName(localized("browser.search.prompt"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString &text) { model_.setSearchText(text.toStdString()); });
    scope_->addItem(localized("browser.search.scope.level"));
    scope_->addItem(localized("browser.search.scope.archive"));
    scope_->setAccessibleName(localized("browser.search.scope"));
    scope_->setToolTip(localized("browser.search.scope"));
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        model_.setSearchScope(index == 0 ? ArchiveBrowserModel::SearchScope::currentLevel
                                         : ArchiveBrowserModel::SearchScope::wholeArchive);
    });
    row->addWidget(search_);
    row->addWidget(scope_);
    return bar;
}

QWidget *ArchiveBrowserView::makeLoadingPage() {
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(6);
    column->addStretch();
    auto *progress = new QProgressBar(page);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    progress->setAccessibleName(localized("browser.loading"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addWidget(new SecondaryLabel(localized("browser.loading"), page), 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QWidget *ArchiveBrowserView::makeStatusBar() {
    auto *bar = new QWidget(this);
    bar->setFixedHeight(statusBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    status_->setFont(KestroTypography::caption());
    encrypted_->setFont(KestroTypography::caption());
    row->addWidget(status_);
    row->addStretch();
    badge_->setFont(KestroTypography::captionStrong());
    badge_->setContentsMargins(6, 1, 6, 1);
    badge_->setAutoFillBackground(false);
    badge_->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 38); border-radius: 4px;")
                              .arg(KestroColor::text3().red())
                              .arg(KestroColor::text3().green())
                              .arg(KestroColor::text3().blue()));
    row->addWidget(badge_);
    const int iconExtent = encrypted_->fontMetrics().height();
    auto *lock = new QLabel(bar);
    lock->setPixmap(ThemeIcon::named("lock.fill").pixmap(iconExtent));
    encrypted_->setText(localized("browser.status.encrypted"));
    auto *encryptedRow = new QWidget(bar);
    auto *encryptedLayout = new QHBoxLayout(encryptedRow);
    encryptedLayout->setContentsMargins(0, 0, 0, 0);
    encryptedLayout->setSpacing(6);
    encryptedLayout->addWidget(lock);
    encryptedLayout->addWidget(encrypted_);
    row->addWidget(encryptedRow);
    encryptedRow->setObjectName(QStringLiteral("encryptedRow"));
    return bar;
}

BrowserTableActions ArchiveBrowserView::tableActions() {
    return {
        .activate = [this](const EntryTree::Node &node) { model_.enter(node); },
        .goUp = [this] { model_.goUp(); },
        .showProperties = [this](const EntryTree::Node &node) { showProperties(node); },
        .copyName =
            [](const EntryTree::Node &node) { QApplication::clipboard()->setText(QString::fromStdString(node.name)); }};
}

void ArchiveBrowserView::showProperties(const EntryTree::Node &node) {
    delete properties_;
    properties_ = new EntryPropertiesView(node, this);
    properties_->setWindowFlags(Qt::Popup);
    properties_->setAttribute(Qt::WA_DeleteOnClose);
    properties_->adjustSize();
    const QPoint centre = mapToGlobal(rect().center());
    properties_->move(centre - QPoint(properties_->width() / 2, properties_->height() / 2));
    properties_->show();
}

void ArchiveBrowserView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Prompts and jobs of this archive attach to the window that shows it.
    model_.setWindow(window());
    if (!loadStarted_) {
        loadStarted_ = true;
        startLoad();
    }
}

void ArchiveBrowserView::startLoad() {
    spawnOnMain([model = QPointer<ArchiveBrowserModel>(&model_)]() -> QCoro::Task<> {
        if (model) {
            co_await model->load();
        }
    });
}

bool ArchiveBrowserView::isShowingTable() const {
    return content_->currentWidget() == table_;
}

void ArchiveBrowserView::showContent() {
    using Kind = ArchiveBrowserModel::State::Kind;
    const auto &state = model_.state();
    switch (state.kind) {
    case Kind::idle:
    case Kind::loading:
        content_->setCurrentWidget(loading_);
        return;
    case Kind::ready:
        if (!model_.visibleNodes().empty()) {
            content_->setCurrentWidget(table_);
        } else if (!model_.searchText().empty()) {
            placeholder_->show(
                QIcon::fromTheme(QStringLiteral("edit-find"), ThemeIcon::named("info.circle")),
                QString::fromStdString(L10n::format("browser.search.noResults %@", {model_.searchText()})), {});
            content_->setCurrentWidget(placeholder_);
        } else {
            placeholder_->show(ThemeIcon::named("archivebox"), localized("browser.empty.title"), {});
            content_->setCurrentWidget(placeholder_);
        }
        return;
    case Kind::cancelled:
        placeholder_->show(ThemeIcon::named("lock"), localized("browser.cancelled.title"),
                           localized("browser.cancelled.description"));
        content_->setCurrentWidget(placeholder_);
        return;
    case Kind::failed: {
        const ArchiveError &error = *state.error;
        QStringList description;
        for (const std::string &part : {error.failureReason(), error.recoverySuggestion()}) {
            if (!part.empty()) {
                description << QString::fromStdString(part);
            }
        }
        placeholder_->show(ThemeIcon::named("exclamationmark.triangle"),
                           QString::fromStdString(error.errorDescription()), description.join(QLatin1Char('\n')),
                           localized("common.retry"), [this] { startLoad(); });
        content_->setCurrentWidget(placeholder_);
        return;
    }
    }
}

void ArchiveBrowserView::showBreadcrumb() {
    // During a search the rows are not those of a folder, so the bar names only the archive.
    breadcrumb_->setPath(model_.url().lastPathComponent(),
                         model_.searchText().empty() ? model_.breadcrumb() : std::vector<std::string>{});
}

void ArchiveBrowserView::showStatus() {
    status_->setText(QString::fromStdString(model_.statusText()));
    const QString badge = QString::fromStdString(model_.formatBadge());
    badge_->setText(badge);
    badge_->setVisible(!badge.isEmpty());
    const bool encrypted = model_.listing() && model_.listing()->hasEncryptedEntries;
    encrypted_->parentWidget()->setVisible(encrypted);
}

} // namespace kestro
