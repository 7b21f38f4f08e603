/*
 * Builds the form for extraction defaults and keeps it equal to the settings store. User choices
 * go through editSettings, and the store's change signal runs refresh, which reloads the controls
 * and rebuilds the code-page list from nothing. That rebuild shapes the rest: a drag is stored
 * only after the drop, and a keyboard move sets its current row again afterwards. A custom folder
 * takes a longer path, as the chooser answers through a callback and only a picked folder is
 * stored.
 */
#include "Features/Settings/ExtractSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include "Features/Settings/PostActionsSection.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {
namespace {

using DestinationChoice = ExtractSettingsView::DestinationChoice;

// Maps the stored destination to a combo box entry. Whatever is neither Here nor Custom counts as
// namedFolder.
DestinationChoice choiceOf(const ExtractDestination &destination) {
    if (std::holds_alternative<ExtractDestination::Here>(destination.value)) {
        return DestinationChoice::here;
    }
    if (std::holds_alternative<ExtractDestination::Custom>(destination.value)) {
        return DestinationChoice::custom;
    }
    return DestinationChoice::namedFolder;
}

} // namespace

QString ExtractSettingsView::displayName(NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::utf8:
        return QStringLiteral("UTF-8");
    case NameEncoding::gb18030:
        return QStringLiteral("GB18030 (简体中文)");
    case NameEncoding::big5:
        return QStringLiteral("Big5 (繁體中文)");
    case NameEncoding::shiftJIS:
        return QStringLiteral("Shift-JIS (日本語)");
    case NameEncoding::eucKR:
        return QStringLiteral("EUC-KR (한국어)");
    case NameEncoding::windows1251:
        return QStringLiteral("Windows-1251 (Кириллица)");
    case NameEncoding::cp866:
        return QStringLiteral("CP866 (DOS Кириллица)");
    case NameEncoding::isoLatin1:
        return QStringLiteral("ISO-8859-1");
    }
    // Reached only by a value outside the listed encodings, such as one cast from an unknown
    // integer; its name is then empty.
    return {};
}

// The folder chooser is passed in and stored, so the page can run with something other than the
// default dialog.
ExtractSettingsView::ExtractSettingsView(SettingsContext context, FolderChooser chooseFolder, QWidget *parent)
    : SettingsForm("settings.sidebar.extract", parent), context_(context), chooseFolder_(std::move(chooseFolder)) {
    SettingsStore &store = context_.settings;

    const auto destination = addSection("settings.extract.section.destination");
    // Kept so that refresh can show and hide the folder row.
    destinationForm_ = destination.form;
    destination_ = new QComboBox;
    destination_->setObjectName(QStringLiteral("settings.extract.destination"));
    // The order has to match DestinationChoice, because the index is cast to it: 0 is namedFolder,
    // 1 is here, 2 is custom.
    for (const char *key : {"settings.extract.destination.namedFolder", "settings.extract.destination.here",
                            "settings.extract.destination.custom"}) {
        destination_->addItem(localized(key));
    }
    destination.form->addRow(localized("settings.extract.destination"), destination_);
    connect(destination_, &QComboBox::activated, this, [this, &store](int index) {
        switch (static_cast<DestinationChoice>(index)) {
        case DestinationChoice::namedFolder:
            editSettings(store, [](AppSettings &s) { s.extractDestination = ExtractDestination::namedFolder(); });
            break;
        case DestinationChoice::here:
            editSettings(store, [](AppSettings &s) { s.extractDestination = ExtractDestination::here(); });
            break;
        case DestinationChoice::custom:
            // Nothing is stored until a folder is picked; the picker shows the stored choice meanwhile.
            refresh();
            // The explicit this is needed: the constructor parameter of the same name hides the
            // method, and it has already been moved from.
            this->chooseFolder();
            break;
        }
    });
    // The path and its button share one widget, so they form a single row that can be hidden as a
    // whole.
    auto *pathRow = new QWidget;
    auto *pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(6);
    customPath_ = new SecondaryLabel;
    customPath_->setObjectName(QStringLiteral("settings.extract.destination.customPath"));
    customPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathLayout->addWidget(customPath_, 1);
    auto *change = new QPushButton(localized("settings.extract.destination.change"));
    change->setObjectName(QStringLiteral("settings.extract.destination.change"));
    pathLayout->addWidget(change);
    connect(change, &QPushButton::clicked, this, &ExtractSettingsView::chooseFolder);
    // This must stay the second row of the form, since refresh addresses it as row 1.
    destination.form->addRow(localized("settings.extract.destination.customPath"), pathRow);

    const auto conflicts = addSection("settings.extract.section.conflicts");
    conflict_ = new QComboBox;
    conflict_->setObjectName(QStringLiteral("settings.extract.conflict"));
    // Items follow allCases order, so the index picked by the user leads straight back to the
    // policy.
    for (ConflictPolicy policy : allCases<ConflictPolicy>()) {
        conflict_->addItem(QString::fromStdString(L10n::string(termKey(policy))));
    }
    conflicts.form->addRow(localized("settings.extract.conflict"), conflict_);
    connect(conflict_, &QComboBox::activated, this, [&store](int index) {
        editSettings(store, [index](AppSettings &s) { s.conflictPolicy = allCases<ConflictPolicy>().at(index); });
    });
    flatten_ = addSwitch(conflicts.form, "settings.extract.flatten");
    connect(flatten_, &QCheckBox::clicked, this,
            [&store](bool on) { editSettings(store, [on](AppSettings &s) { s.flattenSingleRoot = on; }); });

    const auto encoding = addSection("settings.extract.section.encoding", "settings.extract.encoding.footer");
    encodings_ = new QListWidget;
    encodings_->setObjectName(QStringLiteral("settings.extract.encoding"));
    encodings_->setAccessibleName(localized("settings.extract.section.encoding"));
    encodings_->setMinimumHeight(150);
    encodings_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    encodings_->setDragDropMode(QAbstractItemView::InternalMove);
    encodings_->setDefaultDropAction(Qt::MoveAction);
    encodings_->setSelectionMode(QAbstractItemView::SingleSelection);
    encoding.form->addRow(encodings_);
    // A drag ends with the rows in their new order; the order is stored once the drop is over, since storing
    // rebuilds the list.
    connect(encodings_->model(), &QAbstractItemModel::rowsMoved, this, &ExtractSettingsView::storeListOrder,
            Qt::QueuedConnection);
    // From the keyboard, Alt+Up and Alt+Down move the current code page.
    for (const auto &[keys, step] :
         {std::pair{QKeySequence(Qt::ALT | Qt::Key_Up), -1}, std::pair{QKeySequence(Qt::ALT | Qt::Key_Down), 1}}) {
        auto *move = new QShortcut(keys, encodings_);
        // The keys work only while the list itself has the focus, so they don't act from other
        // controls on the page.
        move->setContext(Qt::WidgetShortcut);
        // Each handler gets its own copy of the step, since the loop's pair doesn't outlive the
        // loop.
        connect(move, &QShortcut::activated, this, [this, step = step] { moveEncoding(step); });
    }

    after_ = new PostActionsSection(
        [&store] { return store.settings().extractAfter; },
        [&store](PostActions actions) { editSettings(store, [&](AppSettings &s) { s.extractAfter = actions; }); },
        "settings.after.trashArchive", "settings.after.trash.footer");
    addWidget(after_);

    connect(&store, &SettingsStore::settingsChanged, this, &ExtractSettingsView::refresh);
    refresh();
}

// Loads the stored settings into the controls. Changing the combo boxes and the switch from code
// raises neither activated nor clicked, so no edit follows.
void ExtractSettingsView::refresh() {
    const AppSettings &settings = context_.settings.settings();
    const DestinationChoice choice = choiceOf(settings.extractDestination);
    destination_->setCurrentIndex(static_cast<int>(choice));
    // Null unless a custom folder is stored. With Here stored, for example, the path is emptied
    // and its row hidden.
    const auto *custom = std::get_if<ExtractDestination::Custom>(&settings.extractDestination.value);
    customPath_->setText(custom != nullptr ? QString::fromStdString(custom->folder.path()) : QString());
    destinationForm_->setRowVisible(1, custom != nullptr);

    // The list is held in a local so that the search result and begin() belong to the same
    // container.
    const auto policies = allCases<ConflictPolicy>();
    conflict_->setCurrentIndex(
        static_cast<int>(std::ranges::find(policies, settings.conflictPolicy) - policies.begin()));
    flatten_->setChecked(settings.flattenSingleRoot);

    // Clearing also drops the current row. It removes rows rather than moving them, so
    // storeListOrder isn't triggered.
    encodings_->clear();
    for (NameEncoding encoding : settings.encodingOrder) {
        auto *item = new QListWidgetItem(displayName(encoding));
        // The encoding travels with the item as an integer, so storeListOrder can read the order
        // without parsing the displayed names.
        item->setData(Qt::UserRole, static_cast<int>(encoding));
        // The drop flag is left out, so a dragged row can land between items but not on one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        encodings_->addItem(item);
    }
    after_->refresh();
}

// Asks for a folder and stores it as the destination. The answer may come after the page is gone,
// hence the QPointer; no folder means no choice was made, and the stored destination stays.
void ExtractSettingsView::chooseFolder() {
    QPointer<ExtractSettingsView> self(this);
    chooseFolder_(this, [self](std::optional<Url> folder) {
        if (!self || !folder) {
            return;
        }
        // The edit refers to the callback's folder, so it has to run before editSettings returns.
        editSettings(self->context_.settings,
                     [&](AppSettings &s) { s.extractDestination = ExtractDestination::custom(*folder); });
    });
}

// Swaps the current code page with its neighbour. With row 2 current, a step of -1 exchanges rows
// 2 and 1 and leaves row 1 current.
void ExtractSettingsView::moveEncoding(int step) {
    const int from = encodings_->currentRow();
    const int to = from + step;
    std::vector<NameEncoding> order = context_.settings.settings().encodingOrder;
    // The first row can't go up and the last can't go down. The test of from is needed as well:
    // without a current row it is -1, and a step of 1 would give a target of 0 that passes the
    // other tests.
    if (from < 0 || to < 0 || to >= static_cast<int>(order.size())) {
        return;
    }
    std::swap(order[static_cast<std::size_t>(from)], order[static_cast<std::size_t>(to)]);
    // Storing rebuilds the list; the moved row stays the current one.
    editSettings(context_.settings, [&](AppSettings &s) { s.encodingOrder = std::move(order); });
    encodings_->setCurrentRow(to);
}

// Reads the order from the list rows, which after a drag are ahead of the store, and saves it
// whole.
void ExtractSettingsView::storeListOrder() {
    std::vector<NameEncoding> order;
    for (int row = 0; row < encodings_->count(); ++row) {
        // Reverses the cast made in refresh, where the same role was filled.
        order.push_back(static_cast<NameEncoding>(encodings_->item(row)->data(Qt::UserRole).toInt()));
    }
    editSettings(context_.settings, [&](AppSettings &s) { s.encodingOrder = std::move(order); });
}

} // namespace kestro
