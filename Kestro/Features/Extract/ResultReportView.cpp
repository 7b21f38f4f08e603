/*
 * Shows a job's result as a table with a footer of actions and reports one choice back. The
 * constructor builds the whole interface from the content object, and the table is not refilled
 * later. A hidden id on the first cell of a row leads from a double-click or Return to
 * openDetail(), which looks the row up again in the content. Buttons and keys that end the report
 * meet in answer(), which lets a single choice through. The window size is shared between reports
 * through a static value that resizing writes and the size hint reads.
 */
#include "Features/Extract/ResultReportView.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/Components/ReturnKey.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/DesignSystem/ThemeIcon.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

constexpr QSize defaultReportSize(720, 440);
constexpr QSize minimumReportSize(480, 320);
constexpr int minimumTableHeight = 160;
constexpr int fileColumnWidth = 200;
constexpr int widestReasonColumn = 360;
// Where the first cell of a row keeps its row id; the other two cells carry none.
constexpr int idRole = Qt::UserRole;

// The size the user last gave a report, which the next one opens at; none until then.
std::optional<QSize> &rememberedSize() {
    // A function static outlives the views, so a size set in one report reaches the next. It is
    // held in memory and starts empty with each run of the program.
    static std::optional<QSize> size;
    return size;
}

// The accessible name is taken from the button's own text with the mnemonic marker removed, so
// that the marker does not end up in what assistive tools read.
QPushButton *addButton(QHBoxLayout *row, QWidget *owner, std::string_view key) {
    auto *button = new QPushButton(localized(key), owner);
    button->setAccessibleName(withoutMnemonic(button->text()));
    row->addWidget(button);
    return button;
}

} // namespace

// content_ is filled in the initialiser list because the body asks it for the titles, the rows and
// which buttons to offer. A null finish is accepted; answer() then just records that it was
// called.
ResultReportView::ResultReportView(std::string archiveName, JobResult result, Url destination, ResultReportKind kind,
                                   Finish finish, QWidget *parent)
    : QWidget(parent), content_(std::move(archiveName), std::move(result), std::move(destination), kind),
      finish_(std::move(finish)) {
    // A window the user may make larger to read long names and reasons.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(minimumReportSize);
    auto *layout = new QVBoxLayout(this);
    SheetStyle::applyMargins(layout);

    auto *title = new QLabel(QString::fromStdString(content_.title()), this);
    SheetStyle::makeTitle(title);
    layout->addWidget(title);
    auto *subtitle = new QLabel(QString::fromStdString(content_.subtitle()), this);
    SheetStyle::makeSecondary(subtitle);
    layout->addWidget(subtitle);

    table_ = new QTableWidget(this);
    table_->setColumnCount(3);
    table_->setHorizontalHeaderLabels(
        {localized("report.column.file"), localized("report.column.reason"), localized("report.column.suggestion")});
    table_->setAccessibleName(withoutMnemonic(localized("report.window.title")));
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumHeight(minimumTableHeight);
    const QIcon failureIcon = ThemeIcon::named("exclamationmark.triangle");
    const QIcon skipIcon = ThemeIcon::named("minus.circle");
    const auto rows = content_.rows();
    // The rows must exist before the cells are set: QTableWidget ignores an item placed outside
    // its current row count.
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const auto &row = rows[static_cast<std::size_t>(index)];
        auto *name = new QTableWidgetItem(row.isSkipped ? skipIcon : failureIcon, QString::fromStdString(row.name));
        // Rows are found again by this id and not by their index, so the lookup does not depend on
        // table positions.
        name->setData(idRole, QString::fromStdString(row.id));
        name->setToolTip(PlainText::toolTip(QString::fromStdString(row.name)));
        table_->setItem(index, 0, name);
        table_->setItem(index, 1, new QTableWidgetItem(QString::fromStdString(row.reason)));
        table_->setItem(index, 2, new QTableWidgetItem(QString::fromStdString(row.suggestion)));
    }
    // The reasons are short sentences: their column fits the longest, within reason; the suggestions take the rest
    // and wrap.
    table_->setColumnWidth(0, fileColumnWidth);
    // Measured first, then capped: a column that wants 500 pixels gets 360, and one that wants 180
    // keeps 180.
    table_->resizeColumnToContents(1);
    table_->setColumnWidth(1, std::min(table_->columnWidth(1), widestReasonColumn));
    // Comes after the column widths, since the height of a wrapped text depends on the width it
    // has.
    table_->resizeRowsToContents();
    // Connected once the first sizing is done. Later, dragging a column or widening the window,
    // which stretches the last column, measures the row heights again.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, table_, &QTableWidget::resizeRowsToContents);
    table_->setTextElideMode(Qt::ElideMiddle);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // A double-click in whichever column reads the first cell, the one that holds the id.
        if (const auto *item = table_->item(row, 0)) {
            openDetail(item->data(idRole).toString().toStdString());
        }
    });
    layout->addWidget(table_, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(SheetStyle::spacing);
    auto *copy = addButton(footer, this, "report.action.copyDiagnostics");
    connect(copy, &QPushButton::clicked, this, [this] { copyDiagnostics(); });
    // The stretch keeps the copy button on the left and pushes the buttons that end the report to
    // the right.
    footer->addStretch(1);
    if (content_.offersReveal()) {
        auto *reveal = addButton(footer, this, "common.showInFinder");
        reveal->setObjectName(QStringLiteral("reveal"));
        connect(reveal, &QPushButton::clicked, this, [this] { answer(ResultReportChoice::showInFinder); });
    }
    if (content_.offersRetry()) {
        auto *retry = addButton(footer, this, "report.action.retry");
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, this, [this] { answer(ResultReportChoice::retryFailed); });
        auto *retryShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
        // Works while the focus is on the report or one of its children, so the keys do nothing
        // from elsewhere in the window.
        retryShortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Goes through the button's click, so that the shortcut and the button share one path to
        // the answer.
        connect(retryShortcut, &QShortcut::activated, retry, &QPushButton::click);
    }
    done_ = addButton(footer, this, "common.done");
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, [this] { answer(ResultReportChoice::done); });
    layout->addLayout(footer);

    // Copies the diagnostics of the whole report, whichever row is selected.
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, this);
    copyShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copyShortcut, &QShortcut::activated, this, [this] { copyDiagnostics(); });
    // The report has nothing to cancel: Escape answers done, and so does Return, except on a row, which it opens.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { answer(ResultReportChoice::done); });
    ReturnKey::install(this, [this] {
        // With the table focused but no current row, currentRow() is -1 and item() gives null, so
        // Return answers done just as it does outside the table.
        const QTableWidgetItem *current = table_->hasFocus() ? table_->item(table_->currentRow(), 0) : nullptr;
        if (current != nullptr) {
            openDetail(current->data(idRole).toString().toStdString());
        } else {
            answer(ResultReportChoice::done);
        }
    });
}

QSize ResultReportView::sizeHint() const {
    return rememberedSize().value_or(defaultReportSize);
}

void ResultReportView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Return at once answers done; Tab reaches the rows, where Return opens one. Taken when shown: the window that
    // hosts the report gives its first focus to the first control in order, the table.
    if (!shown_) {
        shown_ = true;
        done_->setFocus(Qt::OtherFocusReason);
    }
}

void ResultReportView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Sizes while on screen are the user's: the report opens at its hint and changes only when the window does.
    if (isVisible()) {
        rememberedSize() = event->size();
    }
}

// Clears the previous detail before searching, so an unknown id leaves detail_ empty and opens no
// alert.
void ResultReportView::openDetail(const std::string &clickedId) {
    detail_.reset();
    for (auto &row : content_.rows()) {
        if (row.id == clickedId) {
            // Moving out of the row is fine because rows() returned a fresh vector that nothing
            // else uses.
            detail_ = std::move(row);
            break;
        }
    }
    if (!detail_) {
        return;
    }
    const QString name = QString::fromStdString(detail_->name);
    auto *alert = new QMessageBox(QMessageBox::Information, MessageBoxAlertPresenter::windowTitle(), name,
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("detail"));
    alert->setInformativeText(QString::fromStdString(ResultReportContent::detailMessage(*detail_)));
    PlainText::apply(alert);
    alert->addButton(localized("common.done"), QMessageBox::RejectRole);
    // open() returns at once, so the alert lives on the heap and deletes itself when closed.
    // detail_ stays set until finished arrives, which is how detail() tells that an alert is open.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] { detail_.reset(); });
    alert->open();
}

void ResultReportView::copyDiagnostics() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(content_.diagnosticsText()));
}

// Buttons, Escape and Return can all arrive here. The flag is set before the callback runs, so a
// second call, even one made from within finish_, is dropped and the choice is delivered once.
void ResultReportView::answer(ResultReportChoice choice) {
    if (answered_) {
        return;
    }
    answered_ = true;
    if (finish_) {
        finish_(choice);
    }
}

} // namespace kestro
