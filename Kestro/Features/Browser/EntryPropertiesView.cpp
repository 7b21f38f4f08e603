/*
 * Builds a fixed-width form from one tree node. The static rows function gathers label keys and
 * formatted values, leaving out optional facts that the listing lacks, and the constructor turns
 * each pair into a label and a selectable text. Keys stay untranslated in rows and are localized
 * only when the widgets are made.
 */
#include "Features/Browser/EntryPropertiesView.h"

#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>

#include <fmt/format.h>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/EntryKindText.h"
#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

namespace {

constexpr int propertiesWidth = 320;

// Goes through milliseconds because that is what QDateTime accepts; the result is local time in
// the default locale's short format.
std::string modified(const Date &date) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    const QLocale locale;
    return (locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.toString(time.time(), QLocale::ShortFormat))
        .toStdString();
}

} // namespace

std::vector<EntryPropertiesView::Row> EntryPropertiesView::rows(const EntryTree::Node &node) {
    std::vector<Row> rows{
        {"browser.properties.name", std::string(node.name())},
        {"browser.properties.path", std::string(node.path())},
        {"browser.properties.kind", ArchiveBrowserModel::kind(node)},
    };
    // A link shows its target in place of a size; when the target is not recorded, neither row
    // appears.
    if (EntryKindText::isLink(node)) {
        if (const auto &target = node.entry()->linkTarget) {
            rows.emplace_back("browser.properties.linkTarget", *target);
        }
    } else {
        rows.emplace_back("browser.properties.size", ByteCountFormatter::fileStyle(node.totalSize));
    }
    // Folders may exist only because of the paths below them and then have no entry. Such a folder
    // shows its file count, while a folder with an entry of its own shows the entry's facts and no
    // count.
    if (const ArchiveEntry *entry = node.entry()) {
        if (entry->compressedSize) {
            rows.emplace_back("browser.properties.packed", ByteCountFormatter::fileStyle(*entry->compressedSize));
        }
        if (const auto percent = entry->compressionPercent()) {
            rows.emplace_back("browser.properties.ratio", std::to_string(*percent) + "%");
        }
        if (entry->modifiedAt) {
            rows.emplace_back("browser.properties.modified", modified(*entry->modifiedAt));
        }
        if (entry->crc32) {
            // Pads to eight digits, so 0x1A2B reads 00001A2B.
            rows.emplace_back("browser.properties.crc", fmt::format("{:08X}", *entry->crc32));
        }
        rows.emplace_back("browser.properties.encrypted",
                          L10n::string(entry->isEncrypted ? "common.yes" : "common.no"));
    } else if (node.isDirectory) {
        rows.emplace_back("browser.properties.files", std::to_string(node.fileCount));
    }
    return rows;
}

EntryPropertiesView::EntryPropertiesView(const EntryTree::Node &node, QWidget *parent) : QFrame(parent) {
    auto *form = new QFormLayout(this);
    form->setContentsMargins(12, 12, 12, 12);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const auto &[key, value] : rows(node)) {
        auto *text = PlainText::label(QString::fromStdString(value), this);
        // The width is fixed, so long paths and link targets have to wrap where they can and make
        // the form taller.
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *label = new QLabel(QString::fromStdString(L10n::string(key)), this);
        label->setBuddy(text);
        // Gives the value the same name for assistive tools as the label beside it.
        text->setAccessibleName(label->text());
        form->addRow(label, text);
    }
    setFixedWidth(propertiesWidth);
}

} // namespace kestro
