/*
 * Builds the join sheet's widgets once and then keeps them in step with the model. User input goes
 * through the model's setters; their change signals lead to refresh, which rewrites the title, the
 * name warning, the location rows and the confirm button. The parts list and the missing line come
 * from the scan and are filled only during construction. Both buttons end in answer, which passes
 * at most one result to the finish callback.
 */
#include "Features/Volumes/JoinSheetView.h"

#include <utility>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "KestroCore/ByteCountFormatter.h"
#include "Shared/DesignSystem/ThemeIcon.h"
#include "Shared/Sheets/SaveLocationRows.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

constexpr int tableHeight = 120;

// Makes one row per scanned part in the scan's order, missing ones included. The height is fixed,
// so a long set scrolls inside the table instead of stretching the sheet.
QTableWidget *partsTable(const JoinOperation::Scan &scan, QWidget *parent) {
    auto *table = new QTableWidget(static_cast<int>(scan.parts.size()), 2, parent);
    table->setHorizontalHeaderLabels({localized("split.join.column.file"), localized("split.join.column.size")});
    table->setAccessibleName(withoutMnemonic(localized("split.join.column.file")));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->setColumnWidth(1, 100);
    table->setFixedHeight(tableHeight);
    // Only a list to read: no current cell to mark.
    table->setFocusPolicy(Qt::NoFocus);
    const QIcon present = ThemeIcon::named("checkmark.circle");
    const QIcon missing = ThemeIcon::named("exclamationmark.triangle");
    for (int row = 0; row < table->rowCount(); ++row) {
        const JoinPart &part = scan.parts[static_cast<std::size_t>(row)];
        table->setItem(row, 0,
                       new QTableWidgetItem(part.isPresent() ? present : missing, QString::fromStdString(part.name)));
        // A part without a known size shows a dash.
        auto *size = new QTableWidgetItem(part.size ? QString::fromStdString(ByteCountFormatter::fileStyle(*part.size))
                                                    : QStringLiteral("\u2014"));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, 1, size);
    }
    return table;
}

} // namespace

JoinSheetView::JoinSheetView(JoinSheetModel &model, Finish finish, FolderChooser folderChooser, QWidget *parent)
    : SheetWidget(SheetStyle::width, parent), model_(model), finish_(std::move(finish)),
      chooseFolder_(std::move(folderChooser)) {
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    SheetStyle::applyMargins(layout);
    title_ = new QLabel(this);
    SheetStyle::makeTitle(title_);
    layout->addWidget(title_);

    if (const auto &scan = model_.scan()) {
        layout->addWidget(partsTable(*scan, this));
        if (const auto missing = model_.missingText()) {
            auto *line = new QLabel(QString::fromStdString(*missing), this);
            line->setObjectName(QStringLiteral("missing"));
            SheetStyle::makeDanger(line);
            layout->addWidget(line);
        }
    } else {
        auto *noSet = new QLabel(localized("split.join.noSet"), this);
        noSet->setObjectName(QStringLiteral("noSet"));
        SheetStyle::makeDanger(noSet);
        noSet->setFont(QGuiApplication::font());
        // Takes the same height as the table it stands in for.
        noSet->setMinimumHeight(tableHeight);
        noSet->setAlignment(Qt::AlignCenter);
        layout->addWidget(noSet);
    }

    auto *form = form_ = new QFormLayout;
    form->setSpacing(SheetStyle::spacing);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    name_ = new QLineEdit(QString::fromStdString(model_.outputName()), this);
    auto *nameLabel = new QLabel(localized("split.join.outputName"), this);
    nameLabel->setBuddy(name_);
    name_->setAccessibleName(withoutMnemonic(nameLabel->text()).remove(QLatin1Char(':')));
    form->addRow(nameLabel, name_);
    invalidName_ = new QLabel(localized("compress.fileName.invalid"), this);
    SheetStyle::makeDanger(invalidName_);
    form->addRow(QString(), invalidName_);
    // Picking the custom target opens the folder chooser only when no folder is stored yet; a
    // cancel there puts the model back to beside. The second callback asks each time, so a stored
    // folder can be replaced.
    location_ = new SaveLocationRows(
        form, this, "split.join.saveTo.beside",
        [this](bool custom) {
            model_.setSaveTarget(custom ? JoinSheetModel::SaveTarget::custom : JoinSheetModel::SaveTarget::beside);
            if (model_.needsFolder()) {
                chooseFolder();
            }
        },
        [this] { chooseFolder(); });
    layout->addLayout(form);

    buttons_ = std::make_unique<SheetButtons>(
        this, "split.join.action", [this] { answer(std::nullopt); },
        [this] {
            // makePlan checks again, so a confirm that arrives while the model cannot submit does
            // nothing and the sheet stays open.
            if (auto plan = model_.makePlan()) {
                answer(std::move(plan));
            }
        });
    setBodyAndFooter(body, buttons_->box());

    // textEdited fires for typing but not for setText, and refresh does not write the field, so a
    // name set on the model from elsewhere would not appear here.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString &text) { model_.setOutputName(text.toStdString()); });
    for (auto signal : {&JoinSheetModel::outputNameChanged, &JoinSheetModel::saveTargetChanged,
                        &JoinSheetModel::customDirectoryChanged}) {
        connect(&model_, signal, this, &JoinSheetView::refresh);
    }
    // No signal has fired yet, so the initial state is applied by hand.
    refresh();
}

// Defined here, where SheetButtons is a complete type, because unique_ptr needs that to delete it.
JoinSheetView::~JoinSheetView() = default;

void JoinSheetView::refresh() {
    title_->setText(QString::fromStdString(model_.title()));
    // One warning serves both cases: a name that is not valid, and a valid name that would land on
    // a part of the set.
    form_->setRowVisible(invalidName_, !model_.isOutputNameValid() || model_.outputIsOwnPart());
    location_->show(model_.saveTarget() == JoinSheetModel::SaveTarget::custom, model_.customDirectory());
    buttons_->confirmButton()->setEnabled(model_.canSubmit());
}

void JoinSheetView::chooseFolder() {
    // If the chooser answers after the sheet is gone, the QPointer is null and the answer is
    // dropped.
    chooseFolder_(this, [self = QPointer<JoinSheetView>(this)](std::optional<Url> folder) {
        if (self) {
            self->model_.folderChosen(std::move(folder));
        }
    });
}

void JoinSheetView::answer(std::optional<JoinPlan> plan) {
    if (answered_) {
        return;
    }
    // Set before the call, so that an answer arriving from within finish is ignored.
    answered_ = true;
    finish_(std::move(plan));
}

} // namespace kestro
