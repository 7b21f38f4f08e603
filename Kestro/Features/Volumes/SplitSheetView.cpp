/*
 * Lays out the split sheet and ties it to the model in one loop: the picker and the location rows
 * change the model through callbacks, its signals call refresh, and refresh writes the model's
 * state back into the widgets. The name and size at the top are set once, since the model's source
 * does not change. Confirm and cancel both go through answer, which reports a single result.
 */
#include "Features/Volumes/SplitSheetView.h"

#include <utility>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KestroCore/ByteCountFormatter.h"
#include "Shared/Sheets/SaveLocationRows.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"
#include "Shared/Sheets/VolumeSizePicker.h"

namespace kestro {

namespace {


} // namespace

SplitSheetView::SplitSheetView(SplitSheetModel &model, Finish finish, FolderChooser folderChooser, QWidget *parent)
    : SheetWidget(SheetStyle::width, parent), model_(model), finish_(std::move(finish)),
      chooseFolder_(std::move(folderChooser)) {
    auto *layout = new QVBoxLayout(this);
    SheetStyle::applyMargins(layout);
    auto *title = new QLabel(QString::fromStdString(model_.title()), this);
    SheetStyle::makeTitle(title);
    layout->addWidget(title);
    auto *size = new QLabel(QString::fromStdString(ByteCountFormatter::fileStyle(model_.sourceSize())), this);
    SheetStyle::makeSecondary(size);
    layout->addWidget(size);

    auto *form = new QFormLayout;
    form->setSpacing(SheetStyle::spacing);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // These callbacks read and write the preset and the typed text in the model, which stays their
    // one owner. An empty preset means that the typed text counts.
    picker_ = new VolumeSizePicker(
        "split.size", false,
        {[this] { return model_.preset(); }, [this](std::optional<std::int64_t> preset) { model_.setPreset(preset); },
         [this] { return model_.customText(); }, [this](std::string text) { model_.setCustomText(std::move(text)); }},
        form, this);
    estimate_ = new QLabel(this);
    form->addRow(QString(), estimate_);
    location_ = new SaveLocationRows(
        form, this, "compress.saveTo.beside",
        [this](bool custom) {
            model_.setSaveTarget(custom ? SplitSheetModel::SaveTarget::custom : SplitSheetModel::SaveTarget::beside);
            if (model_.needsFolder()) {
                chooseFolder();
            }
        },
        [this] { chooseFolder(); });
    layout->addLayout(form);

    buttons_ = std::make_unique<SheetButtons>(
        this, "split.action", [this] { answer(std::nullopt); },
        [this] {
            if (auto plan = model_.makePlan()) {
                answer(std::move(plan));
            }
        });
    // Adds only the difference, because the layout's own spacing applies as well: with a group gap
    // of 20 and a spacing of 8, 12 is added and the gap comes to 20.
    layout->addSpacing(SheetStyle::groupSpacing - layout->spacing());
    layout->addWidget(buttons_->box());

    for (auto signal : {&SplitSheetModel::presetChanged, &SplitSheetModel::customTextChanged,
                        &SplitSheetModel::saveTargetChanged, &SplitSheetModel::customDirectoryChanged}) {
        connect(&model_, signal, this, &SplitSheetView::refresh);
    }
    refresh();
}

// The header only declares SheetButtons; deleting it through unique_ptr needs the full type
// included here.
SplitSheetView::~SplitSheetView() = default;

void SplitSheetView::refresh() {
    picker_->refresh();
    const auto estimate = model_.estimateText();
    estimate_->setText(estimate ? QString::fromStdString(*estimate) : localized("compress.volumes.invalid"));
    // The same label carries the estimate and the error, so its style is set on each refresh, or
    // the danger look would stay after a valid size.
    if (estimate) {
        SheetStyle::makeCaption(estimate_);
    } else {
        SheetStyle::makeDanger(estimate_);
    }
    location_->show(model_.saveTarget() == SplitSheetModel::SaveTarget::custom, model_.customDirectory());
    buttons_->confirmButton()->setEnabled(model_.canSubmit());
}

void SplitSheetView::chooseFolder() {
    // Guards against a folder answer that comes after the view was destroyed.
    chooseFolder_(this, [self = QPointer<SplitSheetView>(this)](std::optional<Url> folder) {
        if (self) {
            self->model_.folderChosen(std::move(folder));
        }
    });
}

void SplitSheetView::answer(std::optional<SplitPlan> plan) {
    if (answered_) {
        return;
    }
    // Raised first, so a nested call during finish returns early.
    answered_ = true;
    finish_(std::move(plan));
}

} // namespace kestro
