/*
 * Builds the batch compress form and turns its controls into one answer. The constructor fills the
 * mode, format and level controls from its arguments, and choice() reads them back when the user
 * confirms. Both footer buttons go through answer(), which passes the choice, or nothing on
 * cancel, to the finish callback. Button ids and list positions carry the values, so the order of
 * filling and reading must match.
 */
#include "Features/Compress/BatchCompressSheetView.h"

#include <algorithm>
#include <utility>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Features/Compress/FormatButtons.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

BatchCompressSheetView::BatchCompressSheetView(int count, ArchiveFormat format, CompressionLevel level, Finish finish,
                                               QWidget *parent)
    : SheetWidget(SheetStyle::width, parent), finish_(std::move(finish)) {
    auto *layout = new QVBoxLayout(this);
    SheetStyle::applyMargins(layout);
    auto *title = new QLabel(localized("batch.compress.title %lld", {std::int64_t{count}}), this);
    SheetStyle::makeTitle(title);
    layout->addWidget(title);

    auto *form = new QFormLayout;
    form->setSpacing(SheetStyle::spacing);
    auto *modes = new QWidget(this);
    auto *modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(SheetStyle::spacing);
    mode_ = new QButtonGroup(this);
    for (const auto mode : {BatchCompressChoice::Mode::separately, BatchCompressChoice::Mode::together}) {
        auto *radio = new QRadioButton(localized("batch.compress.mode." + std::string(rawValue(mode))), modes);
        radio->setAccessibleName(withoutMnemonic(radio->text()));
        // The enum value serves as the button's id, which lets choice() cast checkedId() straight
        // back to a mode.
        mode_->addButton(radio, static_cast<int>(mode));
        modeColumn->addWidget(radio);
    }
    // Without a checked button checkedId() would be -1, which is no mode.
    mode_->button(static_cast<int>(BatchCompressChoice::Mode::separately))->setChecked(true);
    auto *modeLabel = new QLabel(localized("batch.compress.mode"), this);
    modeLabel->setBuddy(mode_->buttons().front());
    form->addRow(modeLabel, modes);

    auto *formats = new QWidget(this);
    format_ = FormatButtons::create(formats, format);
    auto *formatLabel = new QLabel(localized("compress.format"), this);
    formatLabel->setBuddy(format_->buttons().front());
    form->addRow(formatLabel, formats);

    level_ = new QComboBox(this);
    for (const CompressionLevel each : compressionLevels) {
        level_->addItem(QString::fromStdString(L10n::string(termKey(each))));
    }
    // Items were added in the order of compressionLevels, so the level's position there is also
    // its row. The level must be in that list.
    level_->setCurrentIndex(static_cast<int>(std::ranges::find(compressionLevels, level) - compressionLevels.begin()));
    auto *levelLabel = new QLabel(localized("compress.level"), this);
    levelLabel->setBuddy(level_);
    // The visible label's colon and mnemonic mark are dropped from the name that screen readers
    // speak.
    level_->setAccessibleName(withoutMnemonic(levelLabel->text()).remove(QLatin1Char(':')));
    form->addRow(levelLabel, level_);
    auto *footer = new QLabel(localized("batch.compress.footer"), this);
    SheetStyle::makeCaption(footer);
    form->addRow(QString(), footer);
    layout->addLayout(form);

    buttons_ = std::make_unique<SheetButtons>(
        this, "compress.action", [this] { answer(std::nullopt); }, [this] { answer(choice()); });
    // The layout adds its own spacing as well, so that amount is subtracted to make the whole gap
    // groupSpacing.
    layout->addSpacing(SheetStyle::groupSpacing - layout->spacing());
    layout->addWidget(buttons_->box());
}

// Defaulted here because deleting the SheetButtons held by buttons_ needs its complete type.
BatchCompressSheetView::~BatchCompressSheetView() = default;

BatchCompressChoice BatchCompressSheetView::choice() const {
    // The format ids are cast like the mode ids, so FormatButtons has to number its buttons by
    // ArchiveFormat value.
    return {static_cast<BatchCompressChoice::Mode>(mode_->checkedId()),
            static_cast<ArchiveFormat>(format_->checkedId()),
            compressionLevels[static_cast<std::size_t>(level_->currentIndex())]};
}

void BatchCompressSheetView::answer(std::optional<BatchCompressChoice> choice) {
    // Only the first answer counts. The flag is set before finish_ runs, so a further call, even
    // one made from inside the callback, returns here.
    if (answered_) {
        return;
    }
    answered_ = true;
    finish_(std::move(choice));
}

} // namespace kestro
