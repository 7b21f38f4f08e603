/*
 * Builds the form for new-archive defaults and keeps it in step with two stores, one for settings
 * and one for ignore rules. A user action writes to a store, and the store's change signal runs
 * refresh or refreshRules, which copy the stored values back into the controls. The handlers
 * listen to signals that only user input raises, so these refreshes don't write again. Custom
 * rules are matched to their rows by position, and refreshRules alone adds and removes rows.
 */
#include "Features/Settings/CompressSettingsView.h"

#include <span>
#include <string_view>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Features/Settings/PostActionsSection.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/IgnoreTemplate.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/SegmentedChoice.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

// A rule's file-name patterns, in a caption under its switch.
QWidget *patternLine(std::span<const std::string_view> patterns, const char *objectName) {
    QStringList texts;
    for (std::string_view pattern : patterns) {
        // A string view need not end in a null character, so its length is passed along.
        texts << QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    }
    auto *line = new SecondaryLabel(texts.join(localized("ignore.patterns.separator")));
    line->setObjectName(QString::fromLatin1(objectName));
    line->setFont(KestroTypography::caption());
    line->setWordWrap(true);
    line->setContentsMargins(24, 0, 0, 0);
    return line;
}

} // namespace

// Creates each control before the first refresh at the end, because refresh and refreshRules use
// them without null checks.
CompressSettingsView::CompressSettingsView(SettingsContext context, QWidget *parent)
    : SettingsForm("settings.sidebar.compress", parent), context_(context) {
    // Names the store that the context refers to, so the handlers can keep using it after the
    // constructor returns. The store must outlive this view.
    SettingsStore &store = context_.settings;

    const auto defaults = addSection("settings.compress.section.defaults");
    // A segmented choice: two adjacent checkable buttons, one of which is always down.
    auto *formats = new QWidget;
    formats->setObjectName(QStringLiteral("settings.compress.format"));
    std::vector<SegmentedChoice::Segment> segments;
    // The index in creatableFormats becomes the button id. The click handler and refresh both rely
    // on this: the second format has id 1 and is read back with at(1).
    for (std::size_t index = 0; index < creatableFormats.size(); ++index) {
        segments.push_back(
            {QString::fromUtf8(preferredExtension(creatableFormats[index]).data()).toUpper(), static_cast<int>(index)});
    }
    format_ = SegmentedChoice::create(formats, segments);
    for (auto *button : format_->buttons()) {
        // The object name is the visible label, so an extension "zip" gives a button named "ZIP".
        button->setObjectName(button->text());
    }
    defaults.form->addRow(localized("settings.compress.format"), formats);
    connect(format_, &QButtonGroup::idClicked, this, [&store](int id) {
        editSettings(store, [id](AppSettings &s) { s.compressFormat = creatableFormats.at(id); });
    });
    level_ = new QComboBox;
    level_->setObjectName(QStringLiteral("settings.compress.level"));
    // Items are added in allCases order, so a combo box index is also an index into allCases, both
    // here and in refresh.
    for (CompressionLevel level : allCases<CompressionLevel>()) {
        level_->addItem(QString::fromStdString(L10n::string(termKey(level))));
    }
    defaults.form->addRow(localized("settings.compress.level"), level_);
    connect(level_, &QComboBox::activated, this, [&store](int index) {
        editSettings(store, [index](AppSettings &s) { s.compressLevel = allCases<CompressionLevel>().at(index); });
    });

    const auto compatibility =
        addSection("settings.compress.section.compatibility", "settings.compress.compatibility.footer");
    // Not connected here: its handler is set below, together with the second switch for the same
    // field.
    excludeHidden_ = addSwitch(compatibility.form, "settings.compress.excludeHidden");
    forWindows_ = addSwitch(compatibility.form, "settings.compress.forWindows");
    connect(forWindows_, &QCheckBox::clicked, this,
            [&store](bool on) { editSettings(store, [on](AppSettings &s) { s.createForWindows = on; }); });

    const auto rules = addSection("settings.compress.section.rules", "compress.rules.footer");
    rulesMacOSHidden_ = addSwitch(rules.form, "settings.compress.rules.macOSHidden");
    // Both switches edit the same field.
    for (QCheckBox *box : {excludeHidden_, rulesMacOSHidden_}) {
        connect(box, &QCheckBox::clicked, this,
                [&store](bool on) { editSettings(store, [on](AppSettings &s) { s.excludeMacOSMetadata = on; }); });
    }
    // Under its switch, so that it does not read as a second copy of the compatibility switch above.
    rules.form->addRow(
        patternLine(CreatePlanner::macOSMetadataPatterns, "settings.compress.rules.macOSHidden.patterns"));
    developer_ = addSwitch(rules.form, "settings.compress.rules.developer");
    rules.form->addRow(
        patternLine(patterns(IgnoreTemplate::developerFiles), "settings.compress.rules.developer.patterns"));
    // Starts from the current rules and changes one flag, so the custom patterns survive the
    // write.
    connect(developer_, &QCheckBox::clicked, this, [this](bool on) {
        IgnoreRules next = context_.ignoreRules.rules();
        next.developerFiles = on;
        context_.ignoreRules.setRules(std::move(next));
    });
    // Starts empty; refreshRules fills it with one row for each custom pattern.
    customRows_ = new QVBoxLayout;
    customRows_->setSpacing(6);
    rules.form->addRow(customRows_);
    auto *add = new QPushButton(ThemeIcon::named("plus"), localized("compress.rules.add"));
    add->setObjectName(QStringLiteral("compress.rules.add"));
    add->setFlat(true);
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rules.form->addRow(add);
    // Appends an empty pattern to the stored list and adds no widget itself. The row appears when
    // the rules change is reported and refreshRules finds one field too few.
    connect(add, &QPushButton::clicked, this, [this] {
        std::vector<std::string> custom = context_.ignoreRules.rules().custom;
        custom.emplace_back();
        writeCustom(std::move(custom));
    });

    const auto verify = addSection("settings.compress.section.verify", "settings.compress.verify.footer");
    verify_ = addSwitch(verify.form, "settings.compress.verify");
    connect(verify_, &QCheckBox::clicked, this,
            [&store](bool on) { editSettings(store, [on](AppSettings &s) { s.verifyAfterCompress = on; }); });

    // The section gets a reader and a writer instead of the store. The writer's inner lambda
    // refers to its parameter, so editSettings has to run the edit before it returns.
    after_ = new PostActionsSection(
        [&store] { return store.settings().compressAfter; },
        [&store](PostActions actions) { editSettings(store, [&](AppSettings &s) { s.compressAfter = actions; }); },
        "settings.after.trashSources", "settings.after.trash.footer");
    addWidget(after_);

    connect(&store, &SettingsStore::settingsChanged, this, &CompressSettingsView::refresh);
    connect(&context_.ignoreRules, &IgnoreRuleStore::rulesChanged, this, &CompressSettingsView::refreshRules);
    // The signals report later changes only, so the stored values are loaded once by hand.
    refresh();
    refreshRules();
}

// Copies the settings into the controls. setChecked and setCurrentIndex don't raise clicked or
// activated, so nothing is written back.
void CompressSettingsView::refresh() {
    const AppSettings &settings = context_.settings.settings();
    // A stored format that isn't in the list gives the list's size as index. With three formats
    // that is 3, no button has that id, and the selection is left as it was.
    const auto formatIndex = std::ranges::find(creatableFormats, settings.compressFormat) - creatableFormats.begin();
    if (QAbstractButton *button = format_->button(static_cast<int>(formatIndex))) {
        button->setChecked(true);
    }
    // Kept in a local because both iterators in the subtraction must come from the same container.
    const auto levels = allCases<CompressionLevel>();
    level_->setCurrentIndex(static_cast<int>(std::ranges::find(levels, settings.compressLevel) - levels.begin()));
    excludeHidden_->setChecked(settings.excludeMacOSMetadata);
    rulesMacOSHidden_->setChecked(settings.excludeMacOSMetadata);
    // While archives are made for Windows this switch is disabled, but it still shows the stored
    // value.
    rulesMacOSHidden_->setEnabled(!settings.createForWindows);
    forWindows_->setChecked(settings.createForWindows);
    verify_->setChecked(settings.verifyAfterCompress);
    after_->refresh();
}

// Brings the rows in line with the stored patterns in three steps: drop surplus rows from the end,
// append missing ones, then correct the texts. With a, b, c stored and b removed, the third row
// goes and the second row's text becomes c. The positions captured by the remaining rows therefore
// stay valid.
void CompressSettingsView::refreshRules() {
    const IgnoreRules &rules = context_.ignoreRules.rules();
    developer_->setChecked(rules.developerFiles);

    // Rows are kept while the count is unchanged so that a field being typed in keeps its focus and cursor.
    while (customFields_.size() > rules.custom.size()) {
        // Rows are only ever appended, so the last layout item belongs to the last entry of
        // customFields_.
        QLayoutItem *row = customRows_->takeAt(customRows_->count() - 1);
        // takeAt returns null once the row is empty, which ends the loop. It also hands over the
        // layout item, which doesn't own its widget, so the two are disposed of separately.
        while (QLayoutItem *inner = row->layout()->takeAt(0)) {
            // Later: the remove button that started this may be among them.
            inner->widget()->hide();
            inner->widget()->deleteLater();
            delete inner;
        }
        delete row;
        // Keeps the fields and the layout rows equal in number; both loops measure progress by
        // this vector.
        customFields_.pop_back();
    }
    while (customFields_.size() < rules.custom.size()) {
        // Fixed for the life of the row and captured by both handlers as the index into the stored
        // list.
        const std::size_t position = customFields_.size();
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *field = new QLineEdit;
        field->setPlaceholderText(localized("compress.rules.custom.placeholder"));
        field->setAccessibleName(localized("compress.rules.custom.placeholder"));
        row->addWidget(field, 1);
        auto *remove = new QToolButton;
        remove->setIcon(ThemeIcon::named("minus.circle"));
        remove->setAutoRaise(true);
        remove->setAccessibleName(localized("compress.rules.remove"));
        remove->setToolTip(localized("compress.rules.remove"));
        row->addWidget(remove);
        customRows_->addLayout(row);
        customFields_.push_back(field);
        // A row may briefly outlive its line while the list shrinks: it never reads or writes past the end.
        connect(field, &QLineEdit::textEdited, this, [this, position](const QString &text) {
            // Edits a fresh copy of the stored list, so the other patterns come from the store and
            // not from their fields.
            std::vector<std::string> custom = context_.ignoreRules.rules().custom;
            if (position < custom.size()) {
                custom[position] = text.toStdString();
                writeCustom(std::move(custom));
            }
        });
        connect(remove, &QToolButton::clicked, this, [this, position] {
            std::vector<std::string> custom = context_.ignoreRules.rules().custom;
            if (position < custom.size()) {
                custom.erase(custom.begin() + static_cast<std::ptrdiff_t>(position));
                writeCustom(std::move(custom));
            }
        });
    }
    // Both lists have the same length by now, so one index serves for both.
    for (std::size_t position = 0; position < customFields_.size(); ++position) {
        const QString text = QString::fromStdString(rules.custom[position]);
        // Setting a text moves the cursor to the end. A field being typed in already matches the
        // store, so it is skipped and the cursor stays.
        if (customFields_[position]->text() != text) {
            customFields_[position]->setText(text);
        }
    }
}

// Replaces the custom patterns and keeps the other rules. The change can lead to refreshRules,
// which may schedule the calling row for deletion, so the row handlers do nothing after this call.
void CompressSettingsView::writeCustom(std::vector<std::string> custom) {
    IgnoreRules next = context_.ignoreRules.rules();
    next.custom = std::move(custom);
    context_.ignoreRules.setRules(std::move(next));
}

} // namespace kestro
