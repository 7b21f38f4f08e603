/*
 * Shows the loader's state as a page and rebuilds its content whenever that state changes. Showing
 * the page or pressing Retry asks the loader to load; the answer comes back through stateChanged
 * to rebuild(), which replaces all lines. For loaded entries it makes one row each and starts an
 * icon request per row, whose image arrives later. The loader is held by reference and must
 * outlive the page, while the icon work guards itself with pointers that turn null.
 */
#include "Features/Settings/FeaturedAppsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Settings/FeaturedAppRow.h"
#include "Shared/Components/FormSection.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

QLabel *secondaryLine(std::string_view key) {
    auto *label = new QLabel(localized(key));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

FeaturedAppsView::FeaturedAppsView(FeaturedAppsLoader &loader, FeaturedAppsPolicy policy, QWidget *parent)
    : QWidget(parent), loader_(loader), policy_(policy), content_(new QVBoxLayout) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto *section = new FormSection("", "settings.apps.footer");
    content_->setSpacing(6);
    section->addRow("", content_);
    layout->addWidget(section);
    layout->addStretch(1);
    connect(&loader_, &FeaturedAppsLoader::stateChanged, this, &FeaturedAppsView::rebuild);
    // The signal reports only later changes, so the state the loader already has must be drawn
    // here.
    rebuild();
}

void FeaturedAppsView::retry() {
    // Counts every request, also one that load() ignores because a fetch is still running.
    ++attempt_;
    loader_.load();
}

void FeaturedAppsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once per run: a list loaded, or failed until the user retries, is not fetched again by showing the page.
    if (loader_.state().kind == FeaturedAppsLoader::State::Kind::loading) {
        loader_.load();
    }
}

void FeaturedAppsView::rebuild() {
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // Every item must hold a widget, since widget() is used unchecked: put rows into content_
    // wrapped in a QWidget, as below, never as a bare layout or stretch.
    while (auto *item = content_->takeAt(0)) {
        // Later, since the retry button that started this may still be inside its click.
        item->widget()->deleteLater();
        delete item;
    }
    const auto &state = loader_.state();
    switch (state.kind) {
    case FeaturedAppsLoader::State::Kind::loading: {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto *spinner = new QProgressBar;
        // An empty range turns the bar into a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setMaximumSize(60, 8);
        spinner->setTextVisible(false);
        row->addWidget(spinner);
        row->addWidget(secondaryLine("settings.apps.loading"));
        row->addStretch(1);
        content_->addWidget(line);
        break;
    }
    case FeaturedAppsLoader::State::Kind::failed: {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(secondaryLine("settings.apps.failed"));
        row->addStretch(1);
        auto *retry = new QPushButton(localized("settings.apps.retry"));
        retry->setObjectName(QStringLiteral("retry"));
        retry->setAccessibleName(withoutMnemonic(retry->text()));
        connect(retry, &QPushButton::clicked, this, &FeaturedAppsView::retry);
        row->addWidget(retry);
        content_->addWidget(line);
        break;
    }
    case FeaturedAppsLoader::State::Kind::loaded:
        if (state.entries.empty()) {
            content_->addWidget(secondaryLine("settings.apps.empty"));
        }
        for (const auto &entry : state.entries) {
            auto *row = new FeaturedAppRow(entry, policy_);
            content_->addWidget(row);
            showIcon(row);
        }
        break;
    }
}

void FeaturedAppsView::showIcon(FeaturedAppRow *row) {
    const std::optional<QUrl> url = row->entry().app.iconURL();
    if (!url) {
        return;
    }
    // Asks for device pixels: a side of 48 becomes 96 at a ratio of 2 and 60 at 1.25. The store
    // keys its images by this size as well as by address.
    const int pixels = static_cast<int>(FeaturedAppRow::iconSide * devicePixelRatioF());
    // A rebuild may delete the row while its icon is on the way, so it is checked again after the
    // wait. The image then stays in the store, ready for the next row that asks for it.
    spawnOnMain([row = QPointer<FeaturedAppRow>(row), loader = QPointer<FeaturedAppsLoader>(&loader_), url = *url,
                 pixels]() -> QCoro::Task<> {
        if (!loader) {
            co_return;
        }
        auto loading = loader->icons().icon(url, pixels);
        const std::optional<QImage> image = co_await loading;
        if (row && image) {
            row->showIcon(*image);
        }
    });
}

} // namespace kestro
