/*
 * Builds the extract sheet's widgets and keeps them in step with the model. Input goes from a
 * widget to a model setter, and the model's signals lead back to refresh, which writes the state
 * into the widgets. The extract button runs confirm, then the Trash question if needed, then
 * deliver and answer; Cancel goes straight to answer with nothing. answer calls the finish
 * callback at most once. A request from outside adds its items and a folder line that refresh
 * keeps current.
 */
#include "Features/Extract/ExtractSheetView.h"

#include <array>
#include <set>
#include <tuple>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "KestroCore/ExtractPlanner.h"
#include "Shared/Components/ElidingLabel.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/DesignSystem/PlainText.h"
#include "Shared/Sheets/RequestedItemsList.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetSection.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

using Target = ExtractSheetModel::Target;

// Ties a label key to the PostActions flag it switches, so one loop can build the boxes and one
// lambda body can serve them.
struct AfterToggle {
    std::string_view key;
    bool PostActions::*field;
};
constexpr std::array<AfterToggle, 5> afterToggles{{
    {"extract.after.openDestination", &PostActions::openDestination},
    {"extract.after.playSound", &PostActions::playSound},
    {"extract.after.notify", &PostActions::notify},
    {"extract.after.trashArchive", &PostActions::trashSource},
    {"extract.after.quit", &PostActions::quit},
}};

// The order is that of the combo box rows: an index there is an index here, in both directions.
// Skip, for example, is row 2.
constexpr std::array<ConflictPolicy, 4> policies{ConflictPolicy::ask, ConflictPolicy::overwrite, ConflictPolicy::skip,
                                                 ConflictPolicy::rename};

// Links the label to its control and gives the control the label's text as accessible name,
// without the mnemonic mark and colons.
QLabel *formLabel(std::string_view key, QWidget *buddy, QWidget *parent) {
    auto *label = new QLabel(localized(key), parent);
    label->setBuddy(buddy);
    buddy->setAccessibleName(withoutMnemonic(label->text()).remove(QLatin1Char(':')));
    return label;
}

} // namespace

// The model comes first, as the title, the labels and the offered boxes are read from it.
// Connections to the model follow once the widgets exist, and refresh ends the construction.
ExtractSheetView::ExtractSheetView(std::string archiveName, std::optional<std::int64_t> selectionCount,
                                   const AppSettings &defaults, Finish finish, FolderChooser folderChooser,
                                   QWidget *parent)
    : SheetWidget(SheetStyle::width, parent), model_(std::move(archiveName), selectionCount, defaults),
      finish_(std::move(finish)), chooseFolder_(std::move(folderChooser)) {
    auto *body = new QWidget(this);
    // Also kept in layout_, because showRequestFromOutside inserts its rows into this column
    // later.
    auto *layout = layout_ = new QVBoxLayout(body);
    SheetStyle::applyMargins(layout);

    auto *title = new QLabel(QString::fromStdString(model_.title()), this);
    SheetStyle::makeTitle(title);
    layout->addWidget(title);

    auto *form = new QFormLayout;
    form->setSpacing(SheetStyle::spacing);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto *targetBox = new QWidget(this);
    auto *targetColumn = new QVBoxLayout(targetBox);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(SheetStyle::spacing);
    targets_ = new QButtonGroup(this);
    // The named folder's choice shows the archive's name, whose "&" is no mnemonic.
    const QString namedFolder = QString::fromStdString(model_.namedFolderLabel());
    // Each entry holds the text shown, the accessible name and the target. The shown archive name
    // is escaped for a button, while the accessible name takes it as it is.
    const std::array<std::tuple<QString, QString, Target>, 3> targetChoices{{
        {PlainText::buttonText(namedFolder), namedFolder, Target::namedFolder},
        {localized("extract.destination.here"), withoutMnemonic(localized("extract.destination.here")), Target::here},
        {localized("extract.destination.choose"), withoutMnemonic(localized("extract.destination.choose")),
         Target::custom},
    }};
    for (const auto &[text, accessibleName, target] : targetChoices) {
        auto *radio = new QRadioButton(text, targetBox);
        radio->setAccessibleName(accessibleName);
        // The enum value is the button's id, so a click can be cast back to a target and refresh
        // can look up the button by target.
        targets_->addButton(radio, static_cast<int>(target));
        targetColumn->addWidget(radio);
    }
    form->addRow(formLabel("extract.destination", targets_->buttons().front(), this), targetBox);

    chosenRow_ = new QWidget(this);
    auto *chosenLayout = new QHBoxLayout(chosenRow_);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    chosenLayout->setSpacing(SheetStyle::spacing);
    // Elided to the width the row gives it, again whenever that width changes.
    chosenPath_ = new ElidingLabel(Qt::ElideMiddle, chosenRow_);
    chosenPath_->setObjectName(QStringLiteral("chosenPath"));
    SheetStyle::makeSecondary(chosenPath_);
    // The stretch gives the path the spare width and leaves the button at its own size.
    chosenLayout->addWidget(chosenPath_, 1);
    auto *change = new QPushButton(localized("extract.destination.change"), chosenRow_);
    change->setAccessibleName(withoutMnemonic(change->text()));
    chosenLayout->addWidget(change);
    chosenLabel_ = new QLabel(localized("extract.destination.chosen"), this);
    form->addRow(chosenLabel_, chosenRow_);

    conflict_ = new QComboBox(this);
    for (const ConflictPolicy policy : policies) {
        conflict_->addItem(QString::fromStdString(L10n::string(termKey(policy))));
    }
    form->addRow(formLabel("extract.conflict", conflict_, this), conflict_);

    flatten_ = new QCheckBox(localized("extract.flatten"), this);
    form->addRow(QString(), flatten_);
    auto *footer = new QLabel(localized("extract.flatten.footer"), this);
    SheetStyle::makeCaption(footer);
    form->addRow(QString(), footer);
    layout->addLayout(form);

    auto *afterContent = new QWidget(this);
    auto *afterColumn = new QVBoxLayout(afterContent);
    afterColumn->setContentsMargins(0, 0, 0, 0);
    afterColumn->setSpacing(SheetStyle::spacing);
    for (const auto &toggle : afterToggles) {
        // Entries picked inside one archive get four boxes, whole archives all five.
        if (toggle.field == &PostActions::trashSource && !model_.offersTrash()) {
            continue;
        }
        const bool severalTrashed = toggle.field == &PostActions::trashSource && model_.extractsSeveralArchives();
        auto *box = new QCheckBox(localized(severalTrashed ? "extract.after.trashArchives" : toggle.key), afterContent);
        box->setChecked(model_.after().*toggle.field);
        // Copies the current flags, changes one and hands the whole set back, so what the other
        // boxes set is kept. The member pointer is captured by value.
        connect(box, &QCheckBox::toggled, this, [this, field = toggle.field](bool on) {
            PostActions after = model_.after();
            after.*field = on;
            model_.setAfter(after);
        });
        afterColumn->addWidget(box);
    }
    layout->addWidget(makeSheetSection(localized("extract.after.title"), afterContent, this));

    buttons_ = std::make_unique<SheetButtons>(
        this, "extract.action", [this] { answer(std::nullopt); }, [this] { confirm(); });
    setBodyAndFooter(body, buttons_->box());

    // idClicked comes from the user's clicks, not from setChecked, so refresh can select the
    // custom choice without opening a dialog. The target is set before needsFolder is asked, since
    // the answer depends on it. With a folder already known, a click does not ask again.
    connect(targets_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.setTarget(static_cast<Target>(id));
        if (model_.needsFolder()) {
            chooseFolder();
        }
    });
    connect(change, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(conflict_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when no row is current, which must not be used as an array index.
        if (index >= 0) {
            model_.setConflictPolicy(policies[static_cast<std::size_t>(index)]);
        }
    });
    connect(flatten_, &QCheckBox::toggled, &model_, &ExtractSheetModel::setFlatten);
    // afterChanged is left out because refresh shows nothing of the after-actions: their boxes are
    // set once, when built, and then only by the user.
    for (auto signal : {&ExtractSheetModel::targetChanged, &ExtractSheetModel::customURLChanged,
                        &ExtractSheetModel::conflictPolicyChanged, &ExtractSheetModel::flattenChanged}) {
        connect(&model_, signal, this, &ExtractSheetView::refresh);
    }
    // The values seeded by the model's constructor raised no signal here, so the first state is
    // written by hand.
    refresh();
}

// Defined here, where SheetButtons is a complete type, as the unique_ptr needs it to delete the
// object.
ExtractSheetView::~ExtractSheetView() = default;

void ExtractSheetView::showRequestFromOutside(const OutsideRequest &request) {
    // A second call is ignored, so the rows are inserted only once.
    if (request_) {
        return;
    }
    // Stored before refresh runs: requestFolderText dereferences request_ without a check.
    request_ = request;
    // Below the title.
    requestFolder_ = insertRequestedItems(layout_, 1, localized("extract.request.items"), request.items);
    buttons_->requireFocusForReturn();
    refresh();
}

QString ExtractSheetView::requestFolderText() const {
    if (model_.target() == Target::custom) {
        return model_.customURL() ? localized("extract.request.folder %@", {folderPathText(*model_.customURL())})
                                  : localized("extract.destination.none");
    }
    // Collects the distinct parent folders. /a/x.zip and /a/y.zip give one, and adding /b/z.zip
    // gives two, for which no single folder can be named. An empty request gives none and takes
    // the same branch.
    std::set<std::string> folders;
    for (const Url &archive : request_->items) {
        folders.insert(folderPathText(archive.deletingLastPathComponent()));
    }
    if (folders.size() != 1) {
        return localized("extract.request.besideEach");
    }
    std::string folder = *folders.begin();
    // Only a single archive has one named folder to show. With base name "docs", "/tmp" becomes
    // "/tmp/docs" and "/" becomes "/docs", not "//docs". Several archives side by side show just
    // their common folder.
    if (model_.target() == Target::namedFolder && request_->items.size() == 1) {
        folder +=
            (folder == "/" ? "" : "/") + ExtractPlanner::archiveBaseName(request_->items.front().lastPathComponent());
    }
    return localized("extract.request.folder %@", {folder});
}

// Writes the whole state each time, whichever signal came. The widgets may call their setters
// again, but with equal values, so no new signal follows.
void ExtractSheetView::refresh() {
    targets_->button(static_cast<int>(model_.target()))->setChecked(true);
    const bool custom = model_.target() == Target::custom;
    chosenLabel_->setVisible(custom);
    chosenRow_->setVisible(custom);
    const QString path =
        model_.customURL() ? QString::fromStdString(model_.customURL()->path()) : localized("extract.destination.none");
    chosenPath_->setFullText(path);
    // Null until a request from outside has been shown.
    if (requestFolder_ != nullptr) {
        requestFolder_->setText(requestFolderText());
    }
    // A policy missing from the array would give 4, one past the last row, so the array has to
    // cover each policy the model can hold.
    const auto policyIndex = std::ranges::find(policies, model_.conflictPolicy()) - policies.begin();
    conflict_->setCurrentIndex(static_cast<int>(policyIndex));
    flatten_->setChecked(model_.flatten());
    buttons_->confirmButton()->setEnabled(model_.canExtract());
}

void ExtractSheetView::chooseFolder() {
    // The outcome may arrive after the sheet is gone; the guarded pointer is then null and the
    // folder is dropped. Otherwise the model's signals update the sheet.
    chooseFolder_(this, [self = QPointer<ExtractSheetView>(this)](std::optional<Url> folder) {
        if (self) {
            self->model_.folderChosen(std::move(folder));
        }
    });
}

void ExtractSheetView::confirm() {
    // confirm is public, so it checks for itself and does not rely on the button being disabled.
    if (!model_.canExtract()) {
        return;
    }
    if (!model_.needsTrashConfirmation()) {
        deliver();
        return;
    }
    auto *question = new QMessageBox(QMessageBox::Warning, MessageBoxAlertPresenter::windowTitle(),
                                     QString::fromStdString(model_.trashQuestion()), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("trashConfirmation"));
    question->setInformativeText(QString::fromStdString(model_.trashExplanation()));
    PlainText::apply(question);
    auto *trash = question->addButton(localized("trash.confirm.action"), QMessageBox::DestructiveRole);
    auto *cancel = question->addButton(localized("common.cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so the archive goes to the Trash only after a
    // deliberate press.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Any button but the Trash one just closes the question: the sheet has not answered and stays
    // open for changes.
    connect(question, &QMessageBox::buttonClicked, this, [this, trash](QAbstractButton *clicked) {
        if (clicked == trash) {
            deliver();
        }
    });
    // Returns at once; the answer comes later through buttonClicked.
    question->open();
}

void ExtractSheetView::deliver() {
    // An empty choice is not passed on, because the callback would take it for a cancel.
    if (auto choice = model_.makeChoice()) {
        answer(std::move(choice));
    }
}

void ExtractSheetView::answer(std::optional<ExtractSheetChoice> choice) {
    if (answered_) {
        return;
    }
    // Set before the callback, so that a further answer made while it runs is ignored.
    answered_ = true;
    finish_(std::move(choice));
}

} // namespace kestro
