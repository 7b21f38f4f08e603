/*
 * Builds the archive window's widgets, passes the user's actions to the model as calls or spawned
 * coroutines, and redraws from the model when it signals a change. The constructor creates the
 * widgets, connects the signals and then runs the show methods once, because a signal sent earlier
 * would have been missed. Typed text goes through a delay timer into the model and comes back as a
 * signal that updates the page, the breadcrumb and the status bar. Coroutines hold the model, the
 * view or the window through QPointer, since these may be destroyed before the work runs. Being
 * shown starts the first load, and the retry buttons on the placeholder start later ones.
 */
#include "Features/Browser/ArchiveBrowserView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/BreadcrumbBar.h"
#include "Features/Browser/BrowserPlaceholder.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "Features/Browser/QuickLookController.h"
#include "KestroCore/ArchiveFileName.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/Appearance.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

namespace {

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

constexpr int viewMinimumWidth = 640;
constexpr int viewMinimumHeight = 400;
constexpr int statusBarHeight = 30;
constexpr int breadcrumbHeight = 28;

// Files from outside the program only: our own drags carry copies just extracted from this archive.
std::vector<Url> droppedFiles(const QDropEvent &event) {
    // An empty result means that the drag is not for this view, and both drag handlers rely on
    // that. QDropEvent::source() is non-null when the drag began in this same program.
    std::vector<Url> files;
    if (event.source() != nullptr) {
        return files;
    }
    // Links that are not local files are skipped one by one, so a drop of two files and one web
    // link still yields the two files.
    for (const QUrl &url : event.mimeData()->urls()) {
        if (url.isLocalFile()) {
            files.push_back(Url::fileUrl(url.toLocalFile().toStdString()));
        }
    }
    return files;
}

} // namespace

// Members are initialised in the order of their declaration, and several depend on it: actions_
// copies desktop_.draggedFiles, so desktop_ comes first, and table_ takes actions_, so it comes
// later. makeTableActions() runs before opener_ exists, which works because its callback reads
// opener_ when a row is activated, not when the callback is made.
ArchiveBrowserView::ArchiveBrowserView(ArchiveBrowserModel &model, QuickLookController &quickLook,
                                       BrowserDesktop desktop, QSettings &settings, QWidget *parent)
    : QWidget(parent), model_(model), quickLook_(quickLook), desktop_(std::move(desktop)), actions_(makeTableActions()),
      opener_(std::make_shared<EntryOpener>(
          model,
          [controller = QPointer<QuickLookController>(&quickLook)](EntryTree::Node node) -> QCoro::Task<> {
              // The controller is watched, not owned: if it has been destroyed by the time a row
              // is opened, the preview is skipped.
              if (controller) {
                  auto previewing = controller->preview(std::move(node));
                  co_await previewing;
              }
          },
          desktop_.openUrl, desktop_.hasOpener)),
      extract_(makeToolButton("browser.toolbar.extract", "arrow.down.doc")),
      extractTo_(makeToolButton("browser.toolbar.extractTo", "folder")),
      test_(makeToolButton("browser.toolbar.test", "checkmark.circle")), encoding_(new QComboBox(this)),
      breadcrumb_(new BreadcrumbBar([this](const std::string &path) { model_.goTo(path); }, this)),
      search_(new QLineEdit(this)), searchDelay_(new QTimer(this)), scope_(new QComboBox(this)),
      content_(new QStackedWidget(this)), loading_(makeLoadingPage()),
      table_(new BrowserTableView(model, actions_, settings, this)), placeholder_(new BrowserPlaceholder(this)),
      status_(new SecondaryLabel({}, this)), badge_(new SecondaryLabel({}, this)),
      encrypted_(new SecondaryLabel({}, this)), volumes_(new SecondaryLabel({}, this)),
      damaged_(new SecondaryLabel({}, this)),
      quietWork_(makeQuietWorkIndicator()), stopQuietWork_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
    setMinimumSize(viewMinimumWidth, viewMinimumHeight);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolBar());
    layout->addWidget(divider(this));
    breadcrumb_->setFixedHeight(breadcrumbHeight);
    breadcrumb_->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(breadcrumb_);
    layout->addWidget(divider(this));
    // The three pages share one place in the layout. showContent() selects them by pointer, so the
    // order in which they are added has no effect.
    content_->addWidget(loading_);
    content_->addWidget(table_);
    content_->addWidget(placeholder_);
    layout->addWidget(content_, 1);
    layout->addWidget(divider(this));
    layout->addWidget(makeStatusBar());

    // Alt+Up is the file managers' key for the parent folder, wherever the focus is in the window.
    auto *parentFolder = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    // With this context the shortcut fires while the focus is on this view or on a widget inside
    // it.
    parentFolder->setContext(Qt::WidgetWithChildrenShortcut);
    connect(parentFolder, &QShortcut::activated, &model_, &ArchiveBrowserModel::goUp);

    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next keystroke replace it.
        search_->selectAll();
    });

    // The filter sees key presses before the line edit does, which is how eventFilter() can take
    // Down away from it.
    search_->installEventFilter(this);

    // Searching the whole archive from the keyboard leaves the text and the focus alone.
    auto *wholeArchive = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), this);
    connect(wholeArchive, &QShortcut::activated, this,
            [this] { model_.setSearchScope(ArchiveBrowserModel::SearchScope::wholeArchive); });

    // The show methods take nothing from the signals and read the model again, so several signals
    // may lead to the same method and repeated calls do no harm.
    connect(&model_, &ArchiveBrowserModel::stateChanged, this, &ArchiveBrowserView::showContent);
    connect(&model_, &ArchiveBrowserModel::visibleNodesChanged, this, &ArchiveBrowserView::showContent);
    // A search names its text before it has rows, so the count follows the rows.
    connect(&model_, &ArchiveBrowserModel::visibleNodesChanged, this, &ArchiveBrowserView::showStatus);
    connect(&model_, &ArchiveBrowserModel::searchTextChanged, this, [this] {
        const QString text = QString::fromStdString(model_.searchText());
        // When the change came from typing, the field already holds this text. Setting it again
        // would move the cursor to the end and clear the undo history, so only a different text is
        // written.
        if (search_->text() != text) {
            search_->setText(text);
        }
        showContent();
        showBreadcrumb();
        showStatus();
    });
    connect(&model_, &ArchiveBrowserModel::searchScopeChanged, this, [this] {
        // Setting the index from code does not emit QComboBox::activated, the signal the tool bar
        // listens to, so this update does not go back to the model as a new choice.
        scope_->setCurrentIndex(model_.searchScope() == ArchiveBrowserModel::SearchScope::currentLevel ? 0 : 1);
    });
    connect(&model_, &ArchiveBrowserModel::currentDirectoryChanged, this, &ArchiveBrowserView::showBreadcrumb);
    connect(&model_, &ArchiveBrowserModel::listingChanged, this, &ArchiveBrowserView::showStatus);
    connect(&model_, &ArchiveBrowserModel::selectionChanged, this, &ArchiveBrowserView::showStatus);
    connect(&model_, &ArchiveBrowserModel::stateChanged, this, &ArchiveBrowserView::showToolbarState);
    connect(&model_, &ArchiveBrowserModel::isBusyChanged, this, &ArchiveBrowserView::showToolbarState);
    connect(&model_, &ArchiveBrowserModel::selectionChanged, this, &ArchiveBrowserView::showToolbarState);
    connect(&model_, &ArchiveBrowserModel::listingChanged, this, &ArchiveBrowserView::showEncodingPicker);
    connect(&model_, &ArchiveBrowserModel::manualEncodingChanged, this, &ArchiveBrowserView::showEncodingPicker);
    connect(&model_, &ArchiveBrowserModel::sourceChanged, this, &ArchiveBrowserView::showVolumes);
    // Escape stops quiet work only while there is some; otherwise it stays with the table and the search field.
    stopQuietWork_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stopQuietWork_, &QShortcut::activated, &model_, &ArchiveBrowserModel::cancelQuietWork);
    connect(&model_, &ArchiveBrowserModel::isWorkingQuietlyChanged, this, &ArchiveBrowserView::showQuietWork);
    // These calls draw the starting state. They come after makeToolBar() and makeStatusBar(),
    // because showVolumes() and showStatus() hide the parent of a label, and before the status bar
    // is built that parent would be this whole view.
    showQuietWork();
    showContent();
    showBreadcrumb();
    showStatus();
    showToolbarState();
    showEncodingPicker();
    showVolumes();
}

// The names are string literals, so the pointers stay valid for the life of the program. The
// switch has no default, which lets a compiler warn when an encoding is added without a name; a
// value outside the enum gives an empty name.
const char *ArchiveBrowserView::displayName(NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::utf8:
        return "UTF-8";
    case NameEncoding::gb18030:
        return "GB18030";
    case NameEncoding::big5:
        return "Big5";
    case NameEncoding::shiftJIS:
        return "Shift-JIS";
    case NameEncoding::eucKR:
        return "EUC-KR";
    case NameEncoding::windows1251:
        return "Windows-1251";
    case NameEncoding::cp866:
        return "CP866";
    case NameEncoding::isoLatin1:
        return "ISO-8859-1";
    }
    return "";
}

QToolButton *ArchiveBrowserView::makeToolButton(std::string_view key, const char *symbol) {
    auto *button = new QToolButton(this);
    button->setText(localized(key));
    button->setIcon(ThemeIcon::named(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // An ampersand in a button text marks its keyboard mnemonic and should not be read aloud: a
    // text such as "&Test" gets the accessible name "Test". The text is copied first because
    // remove() changes the string it is called on.
    button->setAccessibleName(QString(button->text()).remove(QLatin1Char('&')));
    return button;
}

QWidget *ArchiveBrowserView::makeToolBar() {
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    // The table's extract actions start the same two model operations, so buttons and table share
    // one path through runOnModel().
    connect(extract_, &QToolButton::clicked, this, [this] { runOnModel(&ArchiveBrowserModel::extractDirectly); });
    connect(extractTo_, &QToolButton::clicked, this, [this] { runOnModel(&ArchiveBrowserModel::extractWithSheet); });
    connect(test_, &QToolButton::clicked, this, [this] { runOnModel(&ArchiveBrowserModel::test); });
    row->addWidget(extract_);
    row->addWidget(extractTo_);
    row->addWidget(test_);
    encoding_->setAccessibleName(localized("browser.toolbar.encoding"));
    encoding_->setToolTip(localized("browser.toolbar.encoding.help"));
    // The activated signal comes from a user's choice only. showEncodingPicker() can therefore
    // clear and refill the box without calling chooseEncoding().
    connect(encoding_, &QComboBox::activated, this, &ArchiveBrowserView::chooseEncoding);
    row->addWidget(encoding_);
    row->addStretch();
    search_->setPlaceholderText(localized("browser.search.prompt"));
    search_->setAccessibleName(localized("browser.search.prompt"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    // Typing restarts the wait, so a large listing is searched once per pause rather than once per keystroke.
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(searchDelayMilliseconds);
    // Starting a running timer begins its interval again. With the 150 ms delay, keystrokes at 0,
    // 100 and 200 ms lead to one search at 350 ms. The overload without an argument is chosen so
    // that the interval set above applies.
    connect(search_, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(searchDelay_, &QTimer::timeout, this, [this] { model_.setSearchText(search_->text().toStdString()); });
    // The order of these two items is fixed by their use: index 0 means the current level and 1
    // the whole archive, both in the handler below and where the constructor follows
    // searchScopeChanged.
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

// Starts one of the model's coroutines with the window that holds the view at the moment of the
// call. The view itself is not captured, so it may go away while the operation runs; if the model
// has gone before the start, nothing happens.
void ArchiveBrowserView::runOnModel(QCoro::Task<> (ArchiveBrowserModel::*operation)(QPointer<QWidget>)) {
    spawnOnMain([model = QPointer<ArchiveBrowserModel>(&model_), operation,
                 window = QPointer<QWidget>(window())]() -> QCoro::Task<> {
        if (model) {
            auto running = (model.data()->*operation)(window);
            co_await running;
        }
    });
}

void ArchiveBrowserView::showToolbarState() {
    // Both conditions are needed: a listing can be ready while another job still keeps the model
    // busy.
    const bool usable = model_.state().kind == ArchiveBrowserModel::State::Kind::ready && !model_.isBusy();
    for (QToolButton *button : {extract_, extractTo_, test_}) {
        button->setEnabled(usable);
    }
    // Whether the optional has a value decides the wording, not the number in it. With three
    // selected entries the tip is formatted with 3; without a value it is the one for the whole
    // archive.
    const auto indexes = model_.selectedEntryIndexes();
    extract_->setToolTip(QString::fromStdString(indexes ? L10n::format("browser.toolbar.extract.help.selection %lld",
                                                                       {static_cast<std::int64_t>(indexes->size())})
                                                        : L10n::string("browser.toolbar.extract.help.all")));
}

void ArchiveBrowserView::showEncodingPicker() {
    const auto &listing = model_.listing();
    // Only names that were guessed can be read again in another code page, and only libarchive keeps their bytes.
    const bool offered = listing && listing->engine == EngineID::libarchive && listing->encodingVerdict.wasGuessed;
    // When the picker does not apply it is only hidden. Its old items stay until the next listing
    // that offers it, when they are cleared and built again.
    encoding_->setVisible(offered);
    if (!offered) {
        return;
    }
    encoding_->clear();
    // The automatic item is added without data, and chooseEncoding() recognises it by that. It
    // must stay first to match automaticEncodingItem.
    encoding_->addItem(QString::fromStdString(
        L10n::format("browser.encoding.automatic %@", {displayName(listing->encodingVerdict.encoding)})));
    // The separator takes an index of its own, so the named encodings begin at 2. Selection goes
    // through the item data rather than through positions for this reason.
    encoding_->insertSeparator(1);
    for (const auto &named : EnumNames<NameEncoding>::names) {
        encoding_->addItem(QString::fromLatin1(displayName(named.first)), static_cast<int>(named.first));
    }
    const auto &manual = model_.manualEncoding();
    // The data is the enum value as an int, in the same form as it was stored above. If it were
    // not found, findData() would return -1 and the box would show no choice.
    encoding_->setCurrentIndex(manual ? encoding_->findData(static_cast<int>(*manual)) : automaticEncodingItem);
}

void ArchiveBrowserView::chooseEncoding(int item) {
    const auto &listing = model_.listing();
    // The encoding for the automatic item is read from the listing, so without one there is
    // nothing to switch.
    if (!listing) {
        return;
    }
    const QVariant data = encoding_->itemData(item);
    // The automatic item has no data, so the encoding found when the archive was listed is passed
    // instead. Other items pass the enum value they store.
    model_.switchEncoding(data.isValid() ? static_cast<NameEncoding>(data.toInt()) : listing->encodingVerdict.encoding);
}

void ArchiveBrowserView::showVolumes() {
    const auto &volumes = model_.source().volumeSet;
    // The label's parent is the row made by makeIconRow(), so hiding it takes the icon away
    // together with the text.
    volumes_->parentWidget()->setVisible(volumes.has_value());
    if (!volumes) {
        return;
    }
    if (volumes->isComplete()) {
        // A default palette removes the danger colour that an earlier, incomplete set may have
        // left on the label.
        volumes_->setPalette(QPalette());
        volumes_->setText(QString::fromStdString(
            L10n::format("browser.status.volumes %lld", {static_cast<std::int64_t>(volumes->volumeCount())})));
    } else {
        // This text counts the volumes that are missing, not those present: a set of five with two
        // absent shows 2.
        volumes_->setText(QString::fromStdString(
            L10n::format("browser.status.volumesMissing %lld", {static_cast<std::int64_t>(volumes->missing.size())})));
        QPalette palette = volumes_->palette();
        palette.setColor(QPalette::WindowText, KestroColor::danger());
        volumes_->setPalette(palette);
    }
}

// Only a drag with at least one local file from outside the program is accepted. Other drags are
// left unaccepted.
void ArchiveBrowserView::dragEnterEvent(QDragEnterEvent *event) {
    if (!droppedFiles(*event).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void ArchiveBrowserView::dropEvent(QDropEvent *event) {
    std::vector<Url> files = droppedFiles(*event);
    if (files.empty()) {
        return;
    }
    // The action is forced to copy because a source that is told its files were moved may delete
    // the originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The coroutine takes the list of files and not the event, which is valid only during this
    // handler.
    spawnOnMain([view = QPointer<ArchiveBrowserView>(this), files = std::move(files)]() -> QCoro::Task<> {
        if (view) {
            auto opening = view->openDropped(files);
            co_await opening;
        }
    });
}

// Splits the files by name into two groups, each keeping the order of the drop. The archives are
// handed over first and not waited for, then the others go together into a single compress call
// that is awaited. A group that is empty or has no handler in desktop_ is passed over. The view is
// not touched after the await, so it may be closed while the compression runs.
QCoro::Task<> ArchiveBrowserView::openDropped(std::vector<Url> urls) {
    std::vector<Url> archives;
    std::vector<Url> others;
    for (Url &url : urls) {
        (opensAsArchive(url.lastPathComponent()) ? archives : others).push_back(std::move(url));
    }
    if (!archives.empty() && desktop_.openArchives) {
        desktop_.openArchives(std::move(archives));
    }
    if (!others.empty() && desktop_.compress) {
        auto compressing = desktop_.compress(std::move(others), window());
        co_await compressing;
    }
}

QWidget *ArchiveBrowserView::makeLoadingPage() {
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(6);
    column->addStretch();
    auto *progress = new QProgressBar(page);
    // Equal limits of zero put a QProgressBar in its busy state, which shows movement without a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    progress->setAccessibleName(localized("browser.loading"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addWidget(new SecondaryLabel(localized("browser.loading"), page), 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// The tint is the third text colour at an alpha of 38 out of 255, about 15 percent, so that the
// bar behind the badge shows through.
void ArchiveBrowserView::showBadgeBackground() {
    const QColor tint = KestroColor::text3();
    badge_->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 38); border-radius: 4px;")
                              .arg(tint.red())
                              .arg(tint.green())
                              .arg(tint.blue()));
}

// Runs in the constructor's initialiser list and needs only the model there. The view is its first
// parent; makeStatusBar() later moves it into the bar, and showQuietWork() decides when it is
// seen.
QWidget *ArchiveBrowserView::makeQuietWorkIndicator() {
    auto *indicator = new QWidget(this);
    auto *row = new QHBoxLayout(indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *progress = new QProgressBar(indicator);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(80);
    // The bar is two thirds of the text height: 18 pixels give 12. The multiplication must come
    // first, because 2 / 3 alone is 0 in integer arithmetic.
    progress->setMaximumHeight(fontMetrics().height() * 2 / 3);
    progress->setAccessibleName(localized("browser.quietWork"));
    row->addWidget(progress);
    row->addWidget(new SecondaryLabel(localized("browser.quietWork"), indicator));
    auto *stop = new QToolButton(indicator);
    stop->setIcon(ThemeIcon::named("xmark.circle"));
    stop->setAutoRaise(true);
    stop->setToolTip(localized("common.cancel"));
    stop->setAccessibleName(localized("common.cancel"));
    connect(stop, &QToolButton::clicked, &model_, &ArchiveBrowserModel::cancelQuietWork);
    row->addWidget(stop);
    return indicator;
}

// Both follow one flag, so Escape is taken for cancelling exactly while the indicator is switched
// on.
void ArchiveBrowserView::showQuietWork() {
    quietWork_->setVisible(model_.isWorkingQuietly());
    stopQuietWork_->setEnabled(model_.isWorkingQuietly());
}

// Adding the label to the layout makes the new row its parent. showVolumes() and showStatus()
// depend on this when they hide a row through parentWidget(), so nothing should come between label
// and row.
QWidget *ArchiveBrowserView::makeIconRow(const char *icon, QLabel *label, QWidget *parent) {
    auto *iconRow = new QWidget(parent);
    auto *layout = new QHBoxLayout(iconRow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *picture = new QLabel(iconRow);
    picture->setPixmap(ThemeIcon::named(icon).pixmap(label->fontMetrics().height()));
    layout->addWidget(picture);
    layout->addWidget(label);
    return iconRow;
}

QWidget *ArchiveBrowserView::makeStatusBar() {
    auto *bar = new QWidget(this);
    bar->setFixedHeight(statusBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    // The fonts are set before the rows are made, because makeIconRow() sizes each icon by the
    // height of its label's font at that moment.
    for (QLabel *label : {status_, encrypted_, volumes_, damaged_}) {
        label->setFont(KestroTypography::caption());
    }
    row->addWidget(status_);
    row->addWidget(quietWork_);
    row->addStretch();
    badge_->setFont(KestroTypography::captionStrong());
    badge_->setContentsMargins(6, 1, 6, 1);
    badge_->setAutoFillBackground(false);
    showBadgeBackground();
    // A style sheet keeps the colour it was given: it is set again when the desktop turns light or dark.
    connect(&Appearance::shared(), &Appearance::schemeChanged, this, &ArchiveBrowserView::showBadgeBackground);
    row->addWidget(badge_);
    encrypted_->setText(localized("browser.status.encrypted"));
    auto *encryptedRow = makeIconRow("lock.fill", encrypted_, bar);
    encryptedRow->setObjectName(QStringLiteral("encryptedRow"));
    row->addWidget(encryptedRow);
    row->addWidget(makeIconRow("doc.on.doc", volumes_, bar));
    damaged_->setText(localized("browser.status.damaged"));
    // A widget's palette can't be changed in place, so a copy is altered and set again. Only the
    // text colour differs; the other roles stay as they were.
    QPalette palette = damaged_->palette();
    palette.setColor(QPalette::WindowText, KestroColor::danger());
    damaged_->setPalette(palette);
    auto *damageRow = makeIconRow("exclamationmark.triangle", damaged_, bar);
    damageRow->setVisible(false);
    row->addWidget(damageRow);
    return bar;
}

// Builds the callbacks that the table calls for its rows. Those that capture this need the view to
// be alive, while dragOut and discardDragged hold what they use themselves and do not refer to the
// view.
BrowserTableActions ArchiveBrowserView::makeTableActions() {
    return {
        .activate =
            [this](const EntryTree::Node &node) {
                if (node.isDirectory) {
                    model_.enter(node);
                    return;
                }
                // The row is copied and the opener is shared, so opening can go on after the
                // listing has changed or the view has closed.
                spawnOnMain([opener = opener_, node, window = QPointer<QWidget>(window())]() -> QCoro::Task<> {
                    auto opening = opener->open(node, window);
                    co_await opening;
                });
            },
        .goUp = [this] { model_.goUp(); },
        .quickLook = [this] { quickLook_.toggle(); },
        .showProperties = [this](const EntryTree::Node &node) { showProperties(node); },
        .extractSelection = [this] { runOnModel(&ArchiveBrowserModel::extractDirectly); },
        .extractSelectionTo = [this] { runOnModel(&ArchiveBrowserModel::extractWithSheet); },
        .copyName =
            [](const EntryTree::Node &node) { QApplication::clipboard()->setText(QString::fromUtf8(node.name())); },
        .dragOut = [model = QPointer<ArchiveBrowserModel>(&model_),
                    files = desktop_.draggedFiles](EntryTree::Node node,
                                                   std::stop_token stop) -> QCoro::Task<std::optional<Url>> {
            // The node and the stop token are taken by value, since a reference might not outlive
            // the suspension below. Without a model or a folder the drag gets no file.
            auto folder = model ? files->makeFolder() : nullptr;
            if (!folder) {
                co_return std::nullopt;
            }
            // The path is noted before the folder is moved into the extraction, as it is needed
            // afterwards to clear up a failure.
            const std::filesystem::path staging = folder->path();
            auto extraction =
                model->extractQuietlyReporting(std::move(node), std::move(folder), model->window(), std::move(stop));
            const ArchiveBrowserModel::QuietOutcome outcome = co_await extraction;
            // On success the folder is left in place, because the drag still has to deliver the
            // file in it; discardDragged is the way to remove such copies.
            if (outcome.kind == ArchiveBrowserModel::QuietOutcome::Kind::written) {
                co_return outcome.url;
            }
            // No drag will carry the row: what a failed or stopped extraction left there goes at once.
            files->discard(staging);
            co_return std::nullopt;
        },
        .discardDragged =
            [files = desktop_.draggedFiles](const std::vector<Url> &copies) {
                for (const Url &copy : copies) {
                    files->discard(copy.path());
                }
            },
    };
}

void ArchiveBrowserView::showProperties(const EntryTree::Node &node) {
    // The pointer is a QPointer: it turns null when a closed popup deletes itself, so this deletes
    // a popup that still exists and otherwise does nothing.
    delete properties_;
    properties_ = new EntryPropertiesView(node, this);
    // The popup flag turns the child widget into a window of its own that closes on a click
    // outside it. It keeps this view as its parent, so it is destroyed with it.
    properties_->setWindowFlags(Qt::Popup);
    properties_->setAttribute(Qt::WA_DeleteOnClose);
    // The size must be settled before the position is worked out from it. A popup of 300 by 200
    // around the centre (800, 500) is moved to (650, 400), in screen coordinates because it is a
    // separate window.
    properties_->adjustSize();
    const QPoint centre = mapToGlobal(rect().center());
    properties_->move(centre - QPoint(properties_->width() / 2, properties_->height() / 2));
    properties_->show();
}

void ArchiveBrowserView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Prompts and jobs of this archive attach to the window that shows it.
    model_.setWindow(window());
    // Show events come again when the view is hidden and shown, so the flag keeps the load to the
    // first one. The window is set before it, so the load already finds it in the model.
    if (!loadStarted_) {
        loadStarted_ = true;
        startLoad();
    }
}

// The retry actions in showContent() call this directly and so are not held back by loadStarted_.
void ArchiveBrowserView::startLoad() {
    spawnOnMain([model = QPointer<ArchiveBrowserModel>(&model_)]() -> QCoro::Task<> {
        if (model) {
            co_await model->load();
        }
    });
}

bool ArchiveBrowserView::eventFilter(QObject *watched, QEvent *event) {
    if (watched != search_ || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // Returning false leaves the key to the search field. Down with a modifier, such as Shift, is
    // left to it as well.
    if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier) {
        return false;
    }
    // The search typed so far is made at once, then its first row takes the keyboard.
    if (searchDelay_->isActive()) {
        // Stopping the timer keeps it from making the same search a second time.
        searchDelay_->stop();
        model_.setSearchText(search_->text().toStdString());
    }
    // The search just made may have brought up the placeholder. Then there are no rows to enter
    // and the field keeps the key.
    if (!isShowingTable()) {
        return false;
    }
    table_->setFocus(Qt::OtherFocusReason);
    model_.selectFirstRowIfNone();
    return true;
}

bool ArchiveBrowserView::isShowingTable() const {
    return content_->currentWidget() == table_;
}

void ArchiveBrowserView::takeFirstFocus() {
    // A call while the view is hidden leaves the flag unset, so that a later call can still do the
    // work.
    if (tookFirstFocus_ || !isVisible()) {
        return;
    }
    tookFirstFocus_ = true;
    // While the rows load, the window gives the focus to the search field, the first control it finds; a search the
    // user has begun keeps it.
    const QWidget *focus = window()->focusWidget();
    // Focus that the user has put on another control is left there.
    if (focus == nullptr || (focus == search_ && search_->text().isEmpty())) {
        table_->setFocus(Qt::OtherFocusReason);
    }
    // The first row is selected even when the focus stays elsewhere, and a selection that exists
    // already is kept.
    model_.selectFirstRowIfNone();
}

// Chooses the page from the load state alone, without remembering the last one, so it can be
// called for changes of state, rows or search text alike.
void ArchiveBrowserView::showContent() {
    using Kind = ArchiveBrowserModel::State::Kind;
    const auto &state = model_.state();
    switch (state.kind) {
    case Kind::idle:
    case Kind::loading:
        content_->setCurrentWidget(loading_);
        return;
    case Kind::ready:
        // Without rows, the search text tells the two cases apart: a search for "report" that
        // matches nothing gets the message with that text, while an empty folder with no search
        // gets the title for an empty archive.
        if (!model_.visibleNodes().empty()) {
            content_->setCurrentWidget(table_);
            // Comes after the page switch, because a table on a hidden page can't receive the
            // keyboard.
            takeFirstFocus();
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
        // Listing again asks for the password again.
        placeholder_->show(ThemeIcon::named("lock"), localized("browser.cancelled.title"),
                           localized("browser.cancelled.description"), localized("browser.cancelled.action"),
                           [this] { startLoad(); });
        content_->setCurrentWidget(placeholder_);
        return;
    case Kind::failed: {
        // The failed state must carry an error, as it is read here without a check.
        const ArchiveError &error = *state.error;
        QStringList description;
        for (const std::string &part : {error.failureReason(), error.recoverySuggestion()}) {
            // Empty parts are left out before joining, so the description has no blank line when
            // only one of the two is given.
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

// Also runs when the search text changes, so the folder path comes back once the search is
// cleared.
void ArchiveBrowserView::showBreadcrumb() {
    // During a search the rows are not those of a folder, so the bar names only the archive.
    breadcrumb_->setPath(model_.url().lastPathComponent(),
                         model_.searchText().empty() ? model_.breadcrumb() : std::vector<std::string>{});
}

void ArchiveBrowserView::showStatus() {
    status_->setText(QString::fromStdString(model_.statusText()));
    const QString badge = QString::fromStdString(model_.formatBadge());
    badge_->setText(badge);
    // An empty badge would still paint its padded, rounded background, so it is hidden instead.
    badge_->setVisible(!badge.isEmpty());
    // Until there is a listing, the rows for encryption and damage both stay hidden.
    const bool encrypted = model_.listing() && model_.listing()->hasEncryptedEntries;
    encrypted_->parentWidget()->setVisible(encrypted);
    damaged_->parentWidget()->setVisible(model_.listing() && model_.listing()->steppedOverDamage);
}

} // namespace kestro
