/*
 * Builds the widgets for one job once, in the constructor, and then only refreshes them from each
 * new entry. The detail line, the bar and the note each change form with what the entry holds: a
 * line with nothing to say is hidden, and the bar turns into a busy indicator while the total is
 * unknown. The entry's id is kept with the cancel handler, so a click concerns the job shown at
 * that moment.
 */
#include "Shared/Components/ProgressEntryView.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"
#include "Shared/Components/ElidingLabel.h"
#include "Shared/Components/HudSymbol.h"
#include "Shared/Components/ProgressPanelView.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {
namespace {

// QProgressBar counts in int, which large byte counts would overflow, so progress is scaled to
// this fixed range.
constexpr int barSteps = 1000;

QColor white(float opacity) {
    QColor color(Qt::white);
    color.setAlphaF(opacity);
    return color;
}

// Works on a copy of the widget's palette, so roles other than the two text colours keep their
// values.
void paintText(QWidget &widget, const QColor &color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QFont titleFont() {
    QFont font = KestroTypography::body();
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

ProgressEntryView::ProgressEntryView(QWidget *parent)
    : QWidget(parent), title_(new ElidingLabel(Qt::ElideRight, this)), cancel_(new QToolButton(this)),
      detail_(new ElidingLabel(Qt::ElideMiddle, this)), bar_(new QProgressBar(this)),
      stats_(new ElidingLabel(Qt::ElideRight, this)), note_(new QWidget(this)), noteText_(new QLabel(note_)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_->setFont(titleFont());
    paintText(*title_, white(1));
    titleRow->addWidget(title_, 1);
    titleRow->addSpacing(12);
    cancel_->setAutoRaise(true);
    cancel_->setFixedSize(28, 28);
    cancel_->setIconSize(QSize(18, 18));
    cancel_->setIcon(QIcon(hudSymbol("xmark.circle", 18, white(0.8F), devicePixelRatioF())));
    cancel_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    cancel_->setFocusPolicy(Qt::NoFocus);
    const QString cancelText = QString::fromStdString(L10n::string("common.cancel"));
    cancel_->setAccessibleName(cancelText);
    cancel_->setToolTip(cancelText);
    // The id is read at the click, not captured here, because the view can be given another job
    // later. Before the first entry, or with an empty handler, a click does nothing.
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (id_ && onCancel_) {
            onCancel_(*id_);
        }
    });
    titleRow->addWidget(cancel_);
    column->addLayout(titleRow);

    for (ElidingLabel *line : {detail_, stats_}) {
        line->setFont(KestroTypography::caption());
        paintText(*line, white(0.7F));
    }
    column->addWidget(detail_);

    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 50); border: none; "
                                       "border-radius: 2px; } QProgressBar::chunk { background: white; "
                                       "border-radius: 2px; }"));
    column->addWidget(bar_);
    column->addWidget(stats_);

    auto *noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    auto *noteIcon = new QLabel(note_);
    // As tall as a line of the caption font, so the icon matches the first line of the note.
    const int iconSize = QFontMetrics(KestroTypography::caption()).height();
    noteIcon->setPixmap(hudSymbol("info.circle", iconSize, white(0.6F), devicePixelRatioF()));
    noteIcon->setAlignment(Qt::AlignTop);
    noteRow->addWidget(noteIcon);
    noteText_->setWordWrap(true);
    PlainText::apply(noteText_);
    noteText_->setFont(KestroTypography::caption());
    // At most two lines.
    noteText_->setMaximumHeight(QFontMetrics(KestroTypography::caption()).lineSpacing() * 2);
    paintText(*noteText_, white(0.6F));
    noteRow->addWidget(noteText_, 1);
    column->addWidget(note_);
}

void ProgressEntryView::setOnCancel(std::function<void(const Uuid &)> onCancel) {
    onCancel_ = std::move(onCancel);
}

void ProgressEntryView::setEntry(const ProgressPresenter::Entry &entry) {
    id_ = entry.id;
    title_->setFullText(entry.title);
    bar_->setAccessibleName(entry.title);

    const JobProgress &progress = entry.progress;
    // The order is the priority: an item being moved to the trash hides the current entry's name,
    // and the reading text appears only with no name and no known total. A known total without a
    // name leaves the line empty.
    if (progress.trashedItemName) {
        detail_->setFullText(
            QString::fromStdString(L10n::format("progress.movingToTrash %@", {*progress.trashedItemName})));
    } else if (progress.currentEntryName) {
        detail_->setFullText(QString::fromStdString(*progress.currentEntryName));
    } else if (progress.totalBytes <= 0) {
        detail_->setFullText(QString::fromStdString(L10n::string("progress.readingDirectory")));
    } else {
        detail_->setFullText(QString());
    }
    detail_->setVisible(!detail_->fullText().isEmpty());

    if (progress.totalBytes > 0) {
        // Shown within the bar even when a job reports more, or fewer than no, bytes done.
        const double fraction = std::clamp(
            static_cast<double>(progress.completedBytes) / static_cast<double>(progress.totalBytes), 0.0, 1.0);
        // Set on each update, since an earlier entry may have left the bar in its busy state.
        bar_->setRange(0, barSteps);
        // 1500 of 6000 bytes gives 0.25 and so step 250. The cast rounds down: 0.9999 gives 999,
        // not a full bar.
        bar_->setValue(static_cast<int>(fraction * barSteps));
    } else {
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a share.
        bar_->setRange(0, 0);
    }

    stats_->setFullText(ProgressPanelView::stats(entry));
    noteText_->setText(entry.note.value_or(QString()));
    // Presence decides, not the text: a note that is set but empty still shows its row.
    note_->setVisible(entry.note.has_value());
}

} // namespace kestro
