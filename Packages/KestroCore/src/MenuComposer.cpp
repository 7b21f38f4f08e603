/*
 * Builds the Finder context menu for a selection, with one layout for archives and another for
 * other files. compose fills a MenuBuilder with the selected URLs and the hidden actions, then
 * moves it into the function for the layout, which adds items in display order and ends with
 * finish. Main actions go through add and appear regardless of the settings, while the extras go
 * through addUnlessHidden.
 */
#include "KestroCore/MenuComposer.h"

#include <set>
#include <string>
#include <string_view>

#include "FinderMenuNames.h"
#include "KestroCore/L10n.h"

namespace kestro {
namespace {

std::string plainTitle(FinderAction action) {
    return L10n::string(termKey(action));
}

class MenuBuilder {
public:
    // The URLs are gathered before any item is added, because add copies the list as it stands
    // into each item.
    MenuBuilder(const FinderContext &context, const FinderMenuConfig &config)
        : hidden_(config.hiddenActions.begin(), config.hiddenActions.end()) {
        for (const auto &item : context.items) {
            urls_.push_back(item.url);
        }
    }

    const std::vector<Url> &urls() const { return urls_; }

    void add(FinderAction action, std::string title) { items_.push_back({action, std::move(title), urls_}); }

    void addUnlessHidden(FinderAction action, std::string title) {
        // Hidden actions are compared by raw value, so a configured name that matches no action
        // has no effect.
        if (!hidden_.contains(std::string(rawValue(action)))) {
            add(action, std::move(title));
        }
    }

    // Callable only on an rvalue, since it moves the items out and leaves the builder spent. The
    // settings item comes last, carries no URLs and cannot be hidden.
    std::vector<FinderMenuItem> finish() && {
        items_.push_back({FinderAction::openSettings, plainTitle(FinderAction::openSettings), {}});
        return std::move(items_);
    }

private:
    std::set<std::string> hidden_;
    std::vector<Url> urls_;
    std::vector<FinderMenuItem> items_;
};

std::vector<FinderMenuItem> composeFilesMenu(const std::vector<FinderSelectionItem> &items, MenuBuilder menu) {
    // Guards the calls to front() below, which would be undefined on an empty selection.
    const bool single = items.size() == 1;
    const auto baseName = finder_menu_names::newArchiveBaseName(menu.urls(), single && items.front().isDirectory);
    menu.add(FinderAction::compressZip, L10n::format(termKey(FinderAction::compressZip), {baseName}));
    menu.add(FinderAction::compress7z, L10n::format(termKey(FinderAction::compress7z), {baseName}));
    menu.add(FinderAction::compressTo, plainTitle(FinderAction::compressTo));
    for (const auto action :
         {FinderAction::encryptCompress, FinderAction::splitVolumes, FinderAction::advancedCompress}) {
        menu.addUnlessHidden(action, plainTitle(action));
    }
    if (items.size() >= 2) {
        menu.addUnlessHidden(FinderAction::batchCompress, plainTitle(FinderAction::batchCompress));
    }
    if (single && !items.front().isDirectory) {
        // The first part of a numbered set is offered for joining, any other file for splitting; never both.
        const auto action = items.front().name().ends_with(".001") ? FinderAction::joinFiles : FinderAction::splitFile;
        menu.addUnlessHidden(action, plainTitle(action));
    }
    return std::move(menu).finish();
}

std::vector<FinderMenuItem> composeArchivesMenu(const std::vector<FinderSelectionItem> &items, MenuBuilder menu) {
    const bool single = items.size() == 1;
    // Stays empty unless exactly one item is selected and it looks like a volume, so titles for
    // several archives carry no mark.
    const std::string volumeMark =
        single && items.front().looksLikeVolume() ? " \u00B7 " + L10n::string("term.volume") : std::string();
    const auto marked = [&](FinderAction action) { return plainTitle(action) + volumeMark; };

    menu.add(FinderAction::openInKestro, marked(FinderAction::openInKestro));
    menu.add(FinderAction::extractHere, marked(FinderAction::extractHere));
    // One archive gets a title naming its own target folder; several share a general title, as no
    // single folder name would fit.
    menu.add(FinderAction::extractToFolder,
             single ? L10n::format(termKey(FinderAction::extractToFolder),
                                   {finder_menu_names::extractedFolderName(items.front().name())}) +
                          volumeMark
                    : L10n::string("term.extractToEach"));
    menu.add(FinderAction::extractFiles, marked(FinderAction::extractFiles));
    menu.add(FinderAction::testArchive, marked(FinderAction::testArchive));
    if (!single) {
        menu.addUnlessHidden(FinderAction::batchExtract, plainTitle(FinderAction::batchExtract));
    }
    return std::move(menu).finish();
}

} // namespace

std::vector<FinderMenuItem> MenuComposer::compose(const FinderContext &context, const FinderMenuConfig &config) {
    MenuBuilder menu(context, config);
    switch (context.kind) {
    case FinderContext::Kind::archives:
        return composeArchivesMenu(context.items, std::move(menu));
    case FinderContext::Kind::files:
        // Leaves the switch for the files menu, which thus also serves as the fallback that keeps
        // every path returning a value.
        break;
    }
    return composeFilesMenu(context.items, std::move(menu));
}

} // namespace kestro
