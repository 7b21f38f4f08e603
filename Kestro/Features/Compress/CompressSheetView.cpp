/*
 * Lays out the compress sheet's controls and keeps them in step with the model. An edit goes from
 * a control to a model setter, and the model's change signal then runs a full refresh that writes
 * the state back into the controls. Refresh itself triggers control signals, so a flag mutes the
 * combo boxes built here, while check boxes and the spin box rely on the model ignoring equal
 * values. The controls must exist before the constructor connects the model and refreshes. The
 * first showing opens the section in focus and starts measuring; confirming and cancelling both
 * end in one answer.
 */
#include "Features/Compress/CompressSheetView.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "Features/Compress/FormatButtons.h"
#include "KestroCore/AdvancedCompression.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/IgnoreTemplate.h"
#include "KestroCore/VolumeSize.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/DesignSystem/SegmentedChoice.h"
#include "Shared/DesignSystem/ThemeIcon.h"
#include "Shared/Sheets/RequestedItemsList.h"
#include "Shared/Sheets/SaveLocationRows.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetSection.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"
#include "Shared/Sheets/VolumeSizePicker.h"

namespace kestro {

namespace {

constexpr int compressSheetWidth = 520;

// A "size" as the advanced pickers show it: 1024-based, whole units.
QString binarySize(std::int64_t bytes) {
    // Gigabytes are used when they come out whole: 2048 mebibytes read as "2 GB", but 1536
    // mebibytes are not a multiple of a gibibyte and read as "1536 MB". The division below drops
    // any remainder under a mebibyte.
    if (bytes >= VolumeSize::gibibyte && bytes % VolumeSize::gibibyte == 0) {
        return QStringLiteral("%1 GB").arg(bytes / VolumeSize::gibibyte);
    }
    return QStringLiteral("%1 MB").arg(bytes / VolumeSize::mebibyte);
}

QFormLayout *newForm(QWidget *owner) {
    auto *form = new QFormLayout(owner);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(SheetStyle::spacing);
    // Lets the fields fill the width on every platform; the default policy depends on the style,
    // and some styles keep fields at their size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

// Ties a label to its control, so the label's mnemonic moves the focus there. The control's
// accessible name is the label text without the mnemonic mark and without colons, which a screen
// reader should not read out.
QLabel *buddyLabel(std::string_view key, QWidget *buddy, QWidget *owner) {
    auto *label = new QLabel(localized(key), owner);
    label->setBuddy(buddy);
    buddy->setAccessibleName(withoutMnemonic(label->text()).remove(QLatin1Char(':')));
    return label;
}

QLabel *errorText(std::string_view key, QWidget *owner) {
    auto *label = new QLabel(localized(key), owner);
    SheetStyle::makeDanger(label);
    return label;
}

QLabel *footnote(std::string_view key, QWidget *owner) {
    auto *label = new QLabel(localized(key), owner);
    SheetStyle::makeCaption(label);
    return label;
}

// A picker whose first entry stands for "automatic" (no data) and the rest for values.
QComboBox *automaticPicker(QWidget *owner, const std::vector<std::pair<QString, qlonglong>> &choices) {
    auto *picker = new QComboBox(owner);
    // Added without data, so its currentData is an invalid QVariant. pickedValue reads that as
    // automatic, and showValue counts on this entry being at index 0.
    picker->addItem(localized("compress.advanced.auto"));
    for (const auto &[text, value] : choices) {
        picker->addItem(text, value);
    }
    return picker;
}

// Gives none for the automatic entry and also when no entry is current, as happens while a picker
// is being cleared. That is why the handlers must not call this during a refresh.
template <typename T> std::optional<T> pickedValue(const QComboBox *picker) {
    const QVariant data = picker->currentData();
    return data.isValid() ? std::optional<T>(static_cast<T>(data.toLongLong())) : std::nullopt;
}

// Searches for the value as a qlonglong, the type under which the entries were stored. A value
// that is not among the entries gives index -1, which leaves the picker without a selection and
// does not pass for automatic.
template <typename T> void showValue(QComboBox *picker, const std::optional<T> &value) {
    picker->setCurrentIndex(value ? picker->findData(QVariant::fromValue<qlonglong>(*value)) : 0);
}

// Builds a framed hint with an icon, a text and two buttons: one that acts on the advice and one
// that ignores it. The box starts without any logic of its own for showing or hiding; refresh
// decides that through the form row it sits in.
QWidget *hintBox(std::string_view textKey, std::string_view actionKey, std::function<void()> action,
                 std::function<void()> ignore, QWidget *owner) {
    auto *box = new QFrame(owner);
    box->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(ThemeIcon::named("info.circle").pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *text = new QLabel(localized(textKey), box);
    SheetStyle::makeCaption(text);
    text->setForegroundRole(QPalette::WindowText);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(SheetStyle::spacing);
    // The pairs live in a temporary list that ends with the loop, so the connection keeps its own
    // copy of the callback. With the box as context, the connection ends when the box is
    // destroyed.
    for (auto &[key, callback] :
         {std::pair{actionKey, std::move(action)}, {"compress.precompressed.ignore", std::move(ignore)}}) {
        auto *button = new QPushButton(localized(key), box);
        // Push buttons in a dialog are auto-default, so a focused one would claim the Return key
        // from the confirm button.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, box, callback);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);
    return box;
}

} // namespace

CompressSheetView::CompressSheetView(CompressSheetModel &model, Finish finish, FolderChooser folderChooser,
                                     QWidget *parent)
    : SheetWidget(compressSheetWidth, parent), model_(model), finish_(std::move(finish)),
      chooseFolder_(std::move(folderChooser)) {
    auto *body = new QWidget(this);
    layout_ = new QVBoxLayout(body);
    SheetStyle::applyMargins(layout_);
    auto *title = new QLabel(QString::fromStdString(model_.title()), this);
    SheetStyle::makeTitle(title);
    layout_->addWidget(title);
    layout_->addWidget(buildMainForm());

    addSection("compress.pro.encryption", CompressSheetSection::encryption, buildEncryption());
    addSection("compress.pro.volumes", CompressSheetSection::volumes, buildVolumes());
    addSection("compress.pro.solid", CompressSheetSection::advanced, buildSolid());
    // Kept separately because the solid and advanced sections share one key, so a lookup by key
    // could not single this one out. It must be read right after its section is added, while that
    // is still the last entry.
    solidSection_ = sections_.back().second;
    addSection("compress.pro.rules", CompressSheetSection::rules, buildRules());
    addSection("compress.pro.advanced", CompressSheetSection::advanced, buildAdvanced());

    buttons_ = std::make_unique<SheetButtons>(
        this, "compress.action", [this] { answer(std::nullopt); },
        [this] {
            // Asks the model again instead of relying on the button being disabled, so options go
            // out only from a state that can be submitted.
            if (model_.canSubmit()) {
                answer(model_.makeOptions());
            }
        });
    setBodyAndFooter(body, buttons_->box());

    // Ctrl+1 selects ZIP and Ctrl+2 selects 7z; on macOS Qt maps this modifier to Command. The
    // shortcuts work while the focus is in this sheet or one of its children, and they take the
    // same path through setFormat as the buttons.
    for (const auto &[key, format] : {std::pair{Qt::Key_1, ArchiveFormat::zip}, {Qt::Key_2, ArchiveFormat::sevenZip}}) {
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, format] { model_.setFormat(format); });
    }

    // Whatever changed, the same full refresh runs, so no control needs to know which others
    // depend on it. A new model signal has to be added here to reach the sheet. focusChanged is
    // left out because the focus is read once, at the first showing.
    const auto signals = {&CompressSheetModel::fileNameChanged,
                          &CompressSheetModel::formatChanged,
                          &CompressSheetModel::levelChanged,
                          &CompressSheetModel::saveTargetChanged,
                          &CompressSheetModel::customDirectoryChanged,
                          &CompressSheetModel::excludeMacOSMetadataChanged,
                          &CompressSheetModel::forWindowsChanged,
                          &CompressSheetModel::inventoryChanged,
                          &CompressSheetModel::hintDismissedChanged,
                          &CompressSheetModel::singleStreamHintDismissedChanged,
                          &CompressSheetModel::encryptionChanged,
                          &CompressSheetModel::passwordChanged,
                          &CompressSheetModel::confirmPasswordChanged,
                          &CompressSheetModel::showPasswordChanged,
                          &CompressSheetModel::encryptFileNamesChanged,
                          &CompressSheetModel::solidChanged,
                          &CompressSheetModel::algorithmChanged,
                          &CompressSheetModel::dictionaryBytesChanged,
                          &CompressSheetModel::wordSizeChanged,
                          &CompressSheetModel::solidBlockBytesChanged,
                          &CompressSheetModel::threadsChanged,
                          &CompressSheetModel::explicitLevelChanged,
                          &CompressSheetModel::verifyAfterCreateChanged,
                          &CompressSheetModel::volumePresetChanged,
                          &CompressSheetModel::volumeCustomTextChanged,
                          &CompressSheetModel::developerFilesRuleChanged,
                          &CompressSheetModel::customRulesChanged};
    for (auto signal : signals) {
        connect(&model_, signal, this, &CompressSheetView::refresh);
    }
    // The model signals changes but not its starting values, so the controls have to be filled
    // once by hand.
    refresh();
}

// Defined here, where SheetButtons is a complete type, as the unique_ptr needs in order to delete
// it.
CompressSheetView::~CompressSheetView() = default;

void CompressSheetView::showRequestFromOutside(const OutsideRequest &request) {
    // The label doubles as the mark that a request is already on the sheet, so a second call adds
    // nothing.
    if (requestFolder_ != nullptr) {
        return;
    }
    // Below the title.
    requestFolder_ = insertRequestedItems(layout_, 1, localized("compress.request.items"), request.items);
    buttons_->requireFocusForReturn();
    // With the label in place, refresh now also fills in the folder the archive would go to.
    refresh();
}

QWidget *CompressSheetView::buildMainForm() {
    auto *container = new QWidget(this);
    mainForm_ = newForm(container);
    fileName_ = new QLineEdit(container);
    mainForm_->addRow(buddyLabel("compress.fileName", fileName_, container), fileName_);
    // textEdited reports typing but not setText. With textChanged, a rename by the model would
    // come back through setFileName as if the user had made it, and could stop later renames on a
    // format change.
    connect(fileName_, &QLineEdit::textEdited, this,
            [this](const QString &text) { model_.setFileName(text.toStdString()); });
    fileNameInvalid_ = errorText("compress.fileName.invalid", container);
    mainForm_->addRow(QString(), fileNameInvalid_);

    auto *formats = new QWidget(container);
    format_ = FormatButtons::create(formats, model_.format());
    mainForm_->addRow(buddyLabel("compress.format", format_->buttons().front(), container), formats);
    // The button ids are the numeric values of ArchiveFormat. Refresh uses the same mapping in the
    // other direction to find the button to check.
    connect(format_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setFormat(static_cast<ArchiveFormat>(id)); });

    level_ = new QComboBox(container);
    // The entries follow the order of compressionLevels and carry no data, so the index alone
    // links an entry to its level, both here and in refresh.
    for (const CompressionLevel level : compressionLevels) {
        level_->addItem(QString::fromStdString(L10n::string(termKey(level))));
    }
    mainForm_->addRow(buddyLabel("compress.level", level_, container), level_);
    connect(level_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // currentIndexChanged also fires when refresh sets the index, and reports -1 when nothing
        // is selected. Both are kept away from the model.
        if (!refreshing_ && index >= 0) {
            model_.setLevel(compressionLevels[static_cast<std::size_t>(index)]);
        }
    });

    location_ = new SaveLocationRows(
        mainForm_, container, "compress.saveTo.beside",
        [this](bool custom) {
            model_.setSaveTarget(custom ? CompressSheetModel::SaveTarget::custom
                                        : CompressSheetModel::SaveTarget::beside);
            // Asks for a folder as soon as the custom target is picked without one. If a folder
            // was chosen before, it is simply used again and no dialog opens.
            if (model_.needsFolder()) {
                chooseFolder();
            }
        },
        [this] { chooseFolder(); });

    excludeHidden_ = new QCheckBox(localized("compress.excludeHidden"), container);
    mainForm_->addRow(QString(), excludeHidden_);
    mainForm_->addRow(QString(), footnote("compress.excludeHidden.footer", container));
    // This needs no refreshing_ check: refresh sets the box to the model's own value, and the
    // model ignores being handed that value back.
    connect(excludeHidden_, &QCheckBox::toggled, &model_, &CompressSheetModel::setExcludeMacOSMetadata);
    forWindows_ = new QCheckBox(localized("compress.forWindows"), container);
    mainForm_->addRow(QString(), forWindows_);
    mainForm_->addRow(QString(), footnote("compress.forWindows.footer", container));
    connect(forWindows_, &QCheckBox::toggled, &model_, &CompressSheetModel::setForWindows);

    // Taking the advice also removes this hint, because the model does not show it at the store
    // level. Ignoring it sets a flag that lasts as long as the model.
    precompressedHint_ = hintBox(
        "compress.precompressed.hint", "compress.precompressed.useStore",
        [this] { model_.setLevel(CompressionLevel::store); }, [this] { model_.setHintDismissed(true); }, container);
    mainForm_->addRow(precompressedHint_);
    singleStreamHint_ = hintBox(
        "compress.singleStream.hint", "compress.singleStream.use7z",
        [this] { model_.setFormat(ArchiveFormat::sevenZip); }, [this] { model_.setSingleStreamHintDismissed(true); },
        container);
    mainForm_->addRow(singleStreamHint_);
    return container;
}

QWidget *CompressSheetView::buildEncryption() {
    auto *container = new QWidget(this);
    encryptionForm_ = newForm(container);
    encryption_ = new QComboBox(container);
    encryptionForm_->addRow(buddyLabel("compress.encrypt.method", encryption_, container), encryption_);
    connect(encryption_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!refreshing_ && index >= 0) {
            // The method is read from the entry's data and not from its index, since the list
            // changes with the format: under 7z there is no ZipCrypto entry.
            model_.setEncryption(static_cast<EncryptionMethod>(encryption_->itemData(index).toInt()));
        }
    });
    password_ = new QLineEdit(container);
    // The two password fields have placeholders in place of labels, so their accessible names are
    // set by hand. Their echo mode is left to refresh, which the constructor runs before the sheet
    // can be shown.
    password_->setPlaceholderText(localized("compress.encrypt.password"));
    password_->setAccessibleName(localized("compress.encrypt.password"));
    encryptionForm_->addRow(QString(), password_);
    confirm_ = new QLineEdit(container);
    confirm_->setPlaceholderText(localized("compress.encrypt.confirm"));
    confirm_->setAccessibleName(localized("compress.encrypt.confirm"));
    encryptionForm_->addRow(QString(), confirm_);
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString &text) { model_.setPassword(text.toStdString()); });
    connect(confirm_, &QLineEdit::textEdited, this,
            [this](const QString &text) { model_.setConfirmPassword(text.toStdString()); });
    // Its line stays while encryption is on, empty while the fields agree: the controls below must not move under
    // the pointer as the two fields come to match or differ. The form would drop the row of a hidden label, so the
    // label hides inside a line of its own.
    auto *mismatchLine = new QWidget(container);
    auto *lineLayout = new QVBoxLayout(mismatchLine);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    mismatch_ = errorText("compress.encrypt.mismatch", mismatchLine);
    QSizePolicy keepsItsLine = mismatch_->sizePolicy();
    keepsItsLine.setRetainSizeWhenHidden(true);
    mismatch_->setSizePolicy(keepsItsLine);
    lineLayout->addWidget(mismatch_);
    encryptionForm_->addRow(QString(), mismatchLine);
    showPassword_ = new QCheckBox(localized("password.show"), container);
    encryptionForm_->addRow(QString(), showPassword_);
    // Kept in the model like the other settings, so refresh can switch the echo mode of both
    // password fields together.
    connect(showPassword_, &QCheckBox::toggled, &model_, &CompressSheetModel::setShowPassword);
    encryptFileNames_ = new QCheckBox(localized("compress.encrypt.fileNames"), container);
    encryptionForm_->addRow(QString(), encryptFileNames_);
    connect(encryptFileNames_, &QCheckBox::toggled, &model_, &CompressSheetModel::setEncryptFileNames);
    zipCryptoWarning_ = errorText("compress.encrypt.zipCrypto.warning", container);
    encryptionForm_->addRow(QString(), zipCryptoWarning_);
    return container;
}

QWidget *CompressSheetView::buildVolumes() {
    auto *container = new QWidget(this);
    volumeForm_ = newForm(container);
    // The picker gets two pairs of getters and setters, one for the preset and one for the custom
    // text, so the values it edits stay in the model. Refresh asks it to update itself along with
    // the other controls.
    volumes_ = new VolumeSizePicker("compress.volumes.size", true,
                                    {[this] { return model_.volumePreset(); },
                                     [this](std::optional<std::int64_t> preset) { model_.setVolumePreset(preset); },
                                     [this] { return model_.volumeCustomText(); },
                                     [this](std::string text) { model_.setVolumeCustomText(std::move(text)); }},
                                    volumeForm_, this);
    volumeInvalid_ = errorText("compress.volumes.invalid", container);
    volumeForm_->addRow(QString(), volumeInvalid_);
    return container;
}

QWidget *CompressSheetView::buildSolid() {
    auto *container = new QWidget(this);
    auto *form = newForm(container);
    auto *choices = new QWidget(container);
    std::vector<SegmentedChoice::Segment> segments;
    for (const auto &[mode, key] : {std::pair{SolidMode::automatic, "compress.solid.auto"},
                                    {SolidMode::on, "compress.solid.on"},
                                    {SolidMode::off, "compress.solid.off"}}) {
        // The enum value serves as the segment's id, so a click can be cast straight back to a
        // SolidMode and refresh can find the button for the current mode.
        segments.push_back({localized(key), static_cast<int>(mode)});
    }
    solid_ = SegmentedChoice::create(choices, segments);
    form->addRow(buddyLabel("compress.solid", solid_->buttons().front(), container), choices);
    connect(solid_, &QButtonGroup::idClicked, this, [this](int id) { model_.setSolid(static_cast<SolidMode>(id)); });
    return container;
}

QWidget *CompressSheetView::buildRules() {
    auto *container = new QWidget(this);
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SheetStyle::spacing);
    // A second box for the same setting as the one in the main form. Both write to one model flag,
    // and refresh sets them together, so ticking either one ticks the other.
    rulesExcludeHidden_ = new QCheckBox(localized("compress.rules.macOSHidden"), container);
    column->addWidget(rulesExcludeHidden_);
    connect(rulesExcludeHidden_, &QCheckBox::toggled, &model_, &CompressSheetModel::setExcludeMacOSMetadata);

    QString patterns;
    for (const auto pattern : kestro::patterns(IgnoreTemplate::developerFiles)) {
        if (!patterns.isEmpty()) {
            patterns += localized("ignore.patterns.separator");
        }
        // The size is passed along because the pattern comes as a pointer and a length, and such
        // text need not end in a null character.
        patterns += QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    }
    developerFiles_ = new QCheckBox(localized("compress.rules.developer"), container);
    column->addWidget(developerFiles_);
    auto *developerPatterns = new QLabel(patterns, container);
    developerPatterns->setObjectName(QStringLiteral("developerPatterns"));
    SheetStyle::makeCaption(developerPatterns);
    developerPatterns->setContentsMargins(SheetStyle::groupSpacing + SheetStyle::spacing, 0, 0, 0);
    column->addWidget(developerPatterns);
    connect(developerFiles_, &QCheckBox::toggled, &model_, &CompressSheetModel::setDeveloperFilesRule);

    // Starts out empty; refreshRules adds and removes the rows as the model's list changes. The
    // add button below therefore just changes the model.
    ruleLines_ = new QVBoxLayout;
    ruleLines_->setSpacing(SheetStyle::spacing);
    column->addLayout(ruleLines_);
    auto *add = new QPushButton(ThemeIcon::named("plus"), localized("compress.rules.add"), container);
    add->setFlat(true);
    add->setAutoDefault(false);
    add->setAccessibleName(withoutMnemonic(add->text()));
    connect(add, &QPushButton::clicked, &model_, &CompressSheetModel::addCustomRule);
    column->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(footnote("compress.rules.footer", container));
    return container;
}

QWidget *CompressSheetView::buildAdvanced() {
    auto *container = new QWidget(this);
    advancedForm_ = newForm(container);
    algorithm_ = new QComboBox(container);
    advancedForm_->addRow(buddyLabel("compress.advanced.algorithm", algorithm_, container), algorithm_);
    connect(algorithm_, &QComboBox::currentIndexChanged, this, [this] {
        // Refresh clears and refills this picker, which passes through a state without a
        // selection. Without the check, that state would be read as automatic and would wipe the
        // algorithm the user had chosen.
        if (!refreshing_) {
            model_.setAlgorithm(pickedValue<CompressionAlgorithm>(algorithm_));
        }
    });

    std::vector<std::pair<QString, qlonglong>> dictionaries;
    for (const auto size : AdvancedCompression::dictionaryChoices) {
        // The text is for display and the exact byte count is the entry's data, so rounding in the
        // text cannot reach the options.
        dictionaries.emplace_back(binarySize(size), size);
    }
    dictionary_ = automaticPicker(container, dictionaries);
    advancedForm_->addRow(buddyLabel("compress.advanced.dictionary", dictionary_, container), dictionary_);
    connect(dictionary_, &QComboBox::currentIndexChanged, this, [this] {
        if (!refreshing_) {
            model_.setDictionaryBytes(pickedValue<std::int64_t>(dictionary_));
        }
    });

    std::vector<std::pair<QString, qlonglong>> words;
    for (const int size : AdvancedCompression::wordSizeChoices) {
        words.emplace_back(QString::number(size), size);
    }
    wordSize_ = automaticPicker(container, words);
    advancedForm_->addRow(buddyLabel("compress.advanced.wordSize", wordSize_, container), wordSize_);
    connect(wordSize_, &QComboBox::currentIndexChanged, this, [this] {
        if (!refreshing_) {
            model_.setWordSize(pickedValue<int>(wordSize_));
        }
    });

    std::vector<std::pair<QString, qlonglong>> blocks;
    for (const auto size : AdvancedCompression::solidBlockChoices) {
        // The unlimited block is an ordinary value in the list with a text of its own. It differs
        // from the automatic entry, which stores no value at all.
        blocks.emplace_back(size == AdvancedCompression::unlimitedSolidBlock ? localized("compress.advanced.unlimited")
                                                                             : binarySize(size),
                            size);
    }
    solidBlock_ = automaticPicker(container, blocks);
    advancedForm_->addRow(buddyLabel("compress.advanced.solidBlock", solidBlock_, container), solidBlock_);
    connect(solidBlock_, &QComboBox::currentIndexChanged, this, [this] {
        if (!refreshing_) {
            model_.setSolidBlockBytes(pickedValue<std::int64_t>(solidBlock_));
        }
    });

    std::vector<std::pair<QString, qlonglong>> threadCounts;
    for (const int count : AdvancedCompression::threadChoices) {
        threadCounts.emplace_back(QString::number(count), count);
    }
    threads_ = automaticPicker(container, threadCounts);
    advancedForm_->addRow(buddyLabel("compress.advanced.threads", threads_, container), threads_);
    connect(threads_, &QComboBox::currentIndexChanged, this, [this] {
        if (!refreshing_) {
            model_.setThreads(pickedValue<int>(threads_));
        }
    });

    explicitLevel_ = new QSpinBox(container);
    // The same range to which the model clamps, so a value entered here reaches it unchanged. The
    // box reports refresh's own changes too, but those equal the model's value and end there.
    explicitLevel_->setRange(0, 9);
    advancedForm_->addRow(buddyLabel("compress.advanced.level", explicitLevel_, container), explicitLevel_);
    connect(explicitLevel_, &QSpinBox::valueChanged, &model_, &CompressSheetModel::setExplicitLevel);
    verify_ = new QCheckBox(localized("compress.advanced.verify"), container);
    advancedForm_->addRow(QString(), verify_);
    connect(verify_, &QCheckBox::toggled, &model_, &CompressSheetModel::setVerifyAfterCreate);
    advancedForm_->addRow(QString(), footnote("compress.advanced.footer", container));
    return container;
}

// Adds a section below the earlier ones, so the order of the calls in the constructor is the order
// on the sheet. The key is stored beside the widget because one key may stand for several
// sections.
void CompressSheetView::addSection(std::string_view titleKey, CompressSheetSection key, QWidget *content) {
    auto *section = makeSheetSection(localized(titleKey), content, this);
    sections_.emplace_back(key, section);
    layout_->addWidget(section);
    // Opening or closing by the user takes the same route as opening for the focus, so sections
    // with the same key follow each other.
    connect(section, &CollapsibleGroup::expandedChanged, this,
            [this, key](bool expanded) { setExpanded(key, expanded); });
}

void CompressSheetView::setExpanded(CompressSheetSection section, bool expanded) {
    if (expanded) {
        expanded_.insert(section);
    } else {
        expanded_.erase(section);
    }
    // Goes through the whole list without stopping at the first match: solid mode and advanced
    // share a key, so opening one opens the other.
    for (const auto &[key, widget] : sections_) {
        if (key == section) {
            widget->setExpanded(expanded);
        }
    }
    adjustSize();
}

void CompressSheetView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once, for example after being hidden. Opening the focused
    // section again would undo what the user has since closed.
    if (shown_) {
        return;
    }
    shown_ = true;
    // The focus is read here and not followed later, so it has to be applied to the model before
    // the sheet is first shown.
    if (const auto &focus = model_.focus()) {
        const CompressSheetSection section = std::visit(
            [](const auto &value) {
                using Case = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Case, CompressSheetFocus::Volumes>) {
                    return CompressSheetSection::volumes;
                } else if constexpr (std::is_same_v<Case, CompressSheetFocus::Encryption>) {
                    return CompressSheetSection::encryption;
                } else {
                    // What remains is the advanced focus, which opens the solid section along with
                    // the advanced one because of their shared key.
                    return CompressSheetSection::advanced;
                }
            },
            focus->value);
        setExpanded(section, true);
    }
    // The walk's task lives with the view; the model drops a result that arrives after it is gone.
    measuring_.emplace(model_.loadInventory());
}

void CompressSheetView::refresh() {
    // Stays set until the last control has been written. The handlers of the combo boxes check it,
    // so rebuilding a list is not mistaken for a choice by the user.
    refreshing_ = true;
    const bool sevenZip = model_.format() == ArchiveFormat::sevenZip;
    // setText moves the cursor to the end, so it is called only when the text differs. After a
    // keystroke the model already holds the same text, and the cursor stays where the user is
    // typing.
    if (fileName_->text().toStdString() != model_.fileName()) {
        fileName_->setText(QString::fromStdString(model_.fileName()));
    }
    // One label serves both errors. The length is reported just for a name that is otherwise
    // valid, so an invalid name gets its own message even if it is too long as well.
    const bool tooLong = model_.isFileNameValid() && model_.isFileNameTooLong();
    fileNameInvalid_->setText(localized(tooLong ? "compress.fileName.tooLong" : "compress.fileName.invalid"));
    mainForm_->setRowVisible(fileNameInvalid_, !model_.isFileNameValid() || tooLong);
    format_->button(static_cast<int>(model_.format()))->setChecked(true);
    level_->setCurrentIndex(
        static_cast<int>(std::ranges::find(compressionLevels, model_.level()) - compressionLevels.begin()));
    location_->show(model_.saveTarget() == CompressSheetModel::SaveTarget::custom, model_.customDirectory());
    if (requestFolder_ != nullptr) {
        // Runs the planner on the current options to show where the archive would go. This happens
        // on each refresh, so the folder follows a change of save target at once.
        const Url archive = CreatePlanner::plan(model_.inputs(), model_.makeOptions(), false).outputURL;
        requestFolder_->setText(
            localized("compress.request.folder %@", {folderPathText(archive.deletingLastPathComponent())}));
    }
    for (auto *box : {excludeHidden_, rulesExcludeHidden_}) {
        box->setChecked(model_.excludeMacOSMetadata());
        // With the Windows option on, the boxes are locked but still show the model's own setting.
        // That setting is not changed, so it is there again when the option is turned off.
        box->setEnabled(!model_.forWindows());
    }
    forWindows_->setChecked(model_.forWindows());
    mainForm_->setRowVisible(precompressedHint_, model_.showsPrecompressedHint());
    mainForm_->setRowVisible(singleStreamHint_, model_.showsSingleStreamHint());

    // Rebuilt on each refresh because the methods on offer depend on the format. Clearing drops
    // the selection, which is then restored from the model by the method's value.
    encryption_->clear();
    encryption_->addItem(localized("compress.encrypt.none"), static_cast<int>(EncryptionMethod::none));
    for (const EncryptionMethod method : model_.availableEncryptions()) {
        encryption_->addItem(localized(method == EncryptionMethod::aes256 ? "compress.encrypt.method.aes"
                                                                          : "compress.encrypt.method.zipCrypto"),
                             static_cast<int>(method));
    }
    encryption_->setCurrentIndex(encryption_->findData(static_cast<int>(model_.encryption())));
    const bool encrypted = model_.encryption() != EncryptionMethod::none;
    const auto echo = model_.showPassword() ? QLineEdit::Normal : QLineEdit::Password;
    for (auto *field : {password_, confirm_}) {
        field->setEchoMode(echo);
        // Turning encryption off hides the fields but leaves the passwords in the model, so they
        // reappear if it is turned on again. makeOptions leaves them out in the meantime.
        encryptionForm_->setRowVisible(field, encrypted);
    }
    if (password_->text().toStdString() != model_.password()) {
        password_->setText(QString::fromStdString(model_.password()));
    }
    if (confirm_->text().toStdString() != model_.confirmPassword()) {
        confirm_->setText(QString::fromStdString(model_.confirmPassword()));
    }
    // The row belongs to the wrapper around the label, so the wrapper is what the form shows or
    // hides. The label itself follows the comparison of the two passwords in the next line.
    encryptionForm_->setRowVisible(mismatch_->parentWidget(), encrypted);
    mismatch_->setVisible(model_.passwordsDiffer());
    showPassword_->setChecked(model_.showPassword());
    encryptionForm_->setRowVisible(showPassword_, encrypted);
    encryptFileNames_->setChecked(model_.encryptFileNames());
    // Hiding the row does not clear the setting: makeOptions applies it for 7z alone, and it
    // returns with that format.
    encryptionForm_->setRowVisible(encryptFileNames_, encrypted && sevenZip);
    encryptionForm_->setRowVisible(zipCryptoWarning_, model_.encryption() == EncryptionMethod::zipCrypto);

    volumes_->refresh();
    volumeForm_->setRowVisible(volumeInvalid_, !model_.isVolumeValid());
    // Hides the whole section under ZIP, header included, without touching whether it is open or
    // the mode chosen in it.
    solidSection_->setVisible(sevenZip);
    solid_->button(static_cast<int>(model_.solid()))->setChecked(true);
    developerFiles_->setChecked(model_.developerFilesRule());
    refreshRules();

    // Like the encryption methods, the algorithms depend on the format and are listed afresh, with
    // automatic first so that showValue finds it at index 0.
    algorithm_->clear();
    algorithm_->addItem(localized("compress.advanced.auto"));
    for (const CompressionAlgorithm algorithm : availableAlgorithms(model_.format())) {
        QString name =
            QString::fromUtf8(displayName(algorithm).data(), static_cast<qsizetype>(displayName(algorithm).size()));
        // Marks algorithms that not every unpacker can be expected to read, so the user sees this
        // before choosing one.
        if (!isWidelyCompatible(algorithm)) {
            name += QStringLiteral(" · ") + localized("compress.advanced.limitedCompatibility");
        }
        algorithm_->addItem(name, static_cast<qlonglong>(algorithm));
    }
    // The enum is converted to the integer type the entries were stored with. During a format
    // change this can run before the model has dropped an unsupported algorithm; the picker is
    // then briefly without a selection until the next signal.
    showValue(algorithm_, model_.algorithm() ? std::optional<qlonglong>(static_cast<qlonglong>(*model_.algorithm()))
                                             : std::nullopt);
    showValue(dictionary_, model_.dictionaryBytes());
    showValue(wordSize_, model_.wordSize());
    showValue(solidBlock_, model_.solidBlockBytes());
    advancedForm_->setRowVisible(solidBlock_, sevenZip);
    showValue(threads_, model_.threads());
    explicitLevel_->setValue(model_.explicitLevel());
    verify_->setChecked(model_.verifyAfterCreate());
    buttons_->confirmButton()->setEnabled(model_.canSubmit());
    refreshing_ = false;
    // Rows may have come or gone, so the sheet is fitted to its content again. This is skipped
    // while it is hidden, as in the constructor's first refresh.
    if (isVisible()) {
        adjustSize();
    }
}

// Matches the number of rows to the number of rules, then corrects the texts. Rows are reused and
// not rebuilt, so the field being typed in keeps its focus and cursor.
void CompressSheetView::refreshRules() {
    const auto &rules = model_.customRules();
    // Rows go from the end, whichever rule was removed, so the index held by each remaining row
    // stays right. Removing the first of a, b and c deletes the third row, and the loop at the end
    // then writes b and c into the first two.
    while (ruleFields_.size() > rules.size()) {
        QLayoutItem *row = ruleLines_->takeAt(ruleLines_->count() - 1);
        while (QLayoutItem *item = row->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete row;
        ruleFields_.pop_back();
    }
    while (ruleFields_.size() < rules.size()) {
        const int index = static_cast<int>(ruleFields_.size());
        auto *row = new QHBoxLayout;
        row->setSpacing(SheetStyle::spacing);
        auto *field = new QLineEdit(this);
        field->setPlaceholderText(localized("compress.rules.custom.placeholder"));
        field->setAccessibleName(localized("compress.rules.custom.placeholder"));
        // The row's position is fixed when it is created and serves as its index into the rules.
        // The handler edits a copy of the list and hands it over whole, so the model can see the
        // difference and signal it.
        connect(field, &QLineEdit::textEdited, this, [this, index](const QString &text) {
            auto updated = model_.customRules();
            updated.at(static_cast<std::size_t>(index)) = text.toStdString();
            model_.setCustomRules(std::move(updated));
        });
        row->addWidget(field, 1);
        auto *remove = new QToolButton(this);
        remove->setIcon(ThemeIcon::named("minus.circle"));
        remove->setAutoRaise(true);
        remove->setAccessibleName(localized("compress.rules.remove"));
        remove->setToolTip(localized("compress.rules.remove"));
        connect(remove, &QToolButton::clicked, this, [this, index] { model_.removeCustomRule(index); });
        row->addWidget(remove);
        ruleLines_->addLayout(row);
        ruleFields_.push_back(field);
    }
    for (std::size_t index = 0; index < rules.size(); ++index) {
        // Writes just the texts that differ, for the same reason as with the file name: the field
        // being edited already matches and keeps its cursor. setText does not emit textEdited, so
        // these writes do not come back as edits.
        if (ruleFields_[index]->text().toStdString() != rules[index]) {
            ruleFields_[index]->setText(QString::fromStdString(rules[index]));
        }
    }
}

void CompressSheetView::chooseFolder() {
    // The answer may arrive after the sheet has closed, and the guarded pointer then drops it. A
    // cancel is passed on as well, since the model may have to return to saving beside the inputs.
    chooseFolder_(this, [self = QPointer<CompressSheetView>(this)](std::optional<Url> folder) {
        if (self) {
            self->model_.folderChosen(std::move(folder));
        }
    });
}

void CompressSheetView::answer(std::optional<CreateOptions> options) {
    // The first answer wins, so a later cancel or confirm is ignored. The flag is set before the
    // callback runs, which also covers a callback that leads back here.
    if (answered_) {
        return;
    }
    answered_ = true;
    finish_(std::move(options));
}

} // namespace kestro
