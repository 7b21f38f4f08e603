/*
 * Builds the About page in one constructor and opens licence texts on demand. Everything is final
 * once the page is constructed, except the engines line: it starts with a placeholder and is
 * rewritten by a coroutine that awaits the 7-Zip version. Both writes go through showEngines, so
 * the line keeps one format. The two getters read their text back from the labels, which hold the
 * only copy. Each licence row carries its own licence record to openLicense, which loads the text
 * when the row is clicked.
 */
#include "Features/Settings/AboutView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Settings/AboutInfo.h"
#include "Features/Settings/SevenZipVersionCache.h"
#include "Shared/Components/FormSection.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/ThemeIcon.h"
#include "Shared/Sheets/SheetText.h"

#ifndef KESTRO_WEBSITE_URL
// A build may define its own address. It has to be a string literal, because QStringLiteral takes
// it at compile time.
#define KESTRO_WEBSITE_URL "https://tavmir.com/kestro"
#endif

namespace kestro {

namespace {

// A flat button spanning the row: the title, then a trailing mark or detail.
QPushButton *rowButton(const QString &title, const QString &detail, std::string_view symbol) {
    auto *button = new QPushButton(ThemeIcon::named(symbol), title);
    button->setFlat(true);
    button->setLayoutDirection(Qt::LeftToRight);
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 6px;"));
    // The accessible name stays the bare title even when the detail is appended to the visible
    // text below.
    button->setAccessibleName(title);
    button->setToolTip(detail);
    if (!detail.isEmpty()) {
        button->setText(title + QStringLiteral("  —  ") + detail);
    }
    return button;
}

} // namespace

AboutView::AboutView(QWidget *parent) : AboutView(SevenZipVersionCache::shared(), parent) {}

// The cache is held by reference in the coroutine below, so it must outlive the reading even if
// the page closes first. The two labels are made without a parent and get one when their layouts
// are installed.
AboutView::AboutView(SevenZipVersionCache &sevenZip, QWidget *parent)
    : QWidget(parent), version_(new QLabel), engines_(new QLabel) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(18);

    auto *identity = new QHBoxLayout;
    identity->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().isNull() ? ThemeIcon::named("archivebox").pixmap(64, 64)
                                                        : QApplication::windowIcon().pixmap(64, 64));
    // An icon may deliver a pixmap smaller than requested; the fixed size keeps the names beside
    // it in place.
    icon->setFixedSize(64, 64);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    auto *name = new QLabel(localized("app.name"));
    name->setFont(KestroTypography::sheetTitle());
    version_->setText(localized("about.version %@ %@", {AboutInfo::shortVersion(), AboutInfo::buildNumber()}));
    version_->setForegroundRole(QPalette::PlaceholderText);
    auto *channel = new QLabel(localized("about.channel.direct"));
    channel->setFont(KestroTypography::caption());
    channel->setForegroundRole(QPalette::PlaceholderText);
    names->addWidget(name);
    names->addWidget(version_);
    names->addWidget(channel);
    identity->addWidget(icon);
    identity->addLayout(names, 1);
    layout->addLayout(identity);

    auto *enginesSection = new FormSection("about.section.engines", "");
    // Written before the reading starts, so the placeholder can't overwrite a version that arrives
    // early.
    showEngines("\u2026");
    // The page is held through a QPointer because it may be destroyed while the coroutine is
    // suspended; the check after the await then skips the update.
    spawnOnMain([page = QPointer<AboutView>(this), &sevenZip]() -> QCoro::Task<> {
        auto reading = sevenZip.version();
        const std::optional<std::string> version = co_await reading;
        if (page) {
            page->showEngines(version.value_or(L10n::string("about.sevenZip.missing")));
        }
    });
    engines_->setForegroundRole(QPalette::PlaceholderText);
    engines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    enginesSection->addRow("about.engines", engines_);
    layout->addWidget(enginesSection);

    auto *links = new FormSection("about.section.links", "");
    const QUrl website(QStringLiteral(KESTRO_WEBSITE_URL));
    // Resolving replaces the last path segment of the base, which is why the relative links repeat
    // "kestro": a base path of /kestro with kestro/privacy gives /kestro/privacy. A base ending in
    // a slash would give /kestro/kestro/privacy.
    const std::pair<const char *, QUrl> linkRows[] = {
        {"about.link.website", website},
        {"about.link.feedback", QUrl(QStringLiteral("mailto:feedback@tavmir.com?subject=Kestro%20Feedback"))},
        {"about.link.privacy", website.resolved(QUrl(QStringLiteral("kestro/privacy")))},
        {"about.link.terms", website.resolved(QUrl(QStringLiteral("kestro/terms")))},
    };
    for (const auto &row : linkRows) {
        auto *button = rowButton(localized(row.first), {}, "arrow.up.forward");
        // The URL is copied into the handler, since the array is gone by the time a click arrives.
        connect(button, &QPushButton::clicked, this, [url = row.second] { QDesktopServices::openUrl(url); });
        links->addRow("", button);
    }
    layout->addWidget(links);

    auto *licenses = new FormSection("about.section.licenses", "about.copyright");
    for (const auto &license : BundledLicense::available(AboutInfo::licensesFolder())) {
        auto *button = rowButton(QString::fromStdString(license.versionedTitle()),
                                 QString::fromStdString(license.subtitle), "chevron.right");
        // The licence is captured by value because the loop variable ends with its iteration.
        connect(button, &QPushButton::clicked, this, [this, license] { openLicense(license); });
        licenses->addRow("", button);
    }
    layout->addWidget(licenses);
    layout->addStretch(1);
}

QString AboutView::versionLine() const {
    return version_->text();
}

QString AboutView::enginesLine() const {
    return engines_->text();
}

void AboutView::showEngines(const std::string &sevenZip) {
    engines_->setText(localized("libarchive %@ · 7-Zip %@", {AboutInfo::libarchiveVersion(), sevenZip}));
}

// The page owns the sheet, and the sheet deletes itself when closed, so repeated openings don't
// pile up.
void AboutView::openLicense(const BundledLicense &license) {
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(PlainText::windowTitle(QString::fromStdString(license.versionedTitle())));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto *title = PlainText::label(QString::fromStdString(license.versionedTitle()));
    title->setFont(KestroTypography::sheetTitle());
    auto *text = new QPlainTextEdit(QString::fromStdString(license.text(AboutInfo::licensesFolder())));
    text->setReadOnly(true);
    text->setFont(KestroTypography::mono());
    text->setMinimumSize(480, 360);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(localized("common.done"));
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    // The Close button has the reject role, so pressing it emits rejected; renaming the button
    // doesn't change that.
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(title);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);
    // Returns at once instead of waiting for the sheet to close. The titles and text are already
    // in the widgets, so the licence reference isn't needed afterwards.
    sheet->open();
}

} // namespace kestro
