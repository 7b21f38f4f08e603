#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QObject>

#include "KestroSupport/Url.h"
#include "Services/Jobs/PostActions.h"
#include "Services/Stores/AppSettings.h"
#include "Shared/Sheets/ExtractSheetChoice.h"

namespace kestro {

// The extract sheet's choices, seeded from the settings and never written back. The custom destination keeps its
// folder apart from the radio choice, so leaving the custom choice and coming back keeps the folder.
class ExtractSheetModel : public QObject {
    Q_OBJECT

public:
    enum class Target { namedFolder, here, custom };

    ExtractSheetModel(std::string archiveName, std::optional<std::int64_t> selectionCount, const AppSettings &defaults,
                      QObject *parent = nullptr);

    const std::string &archiveName() const { return archiveName_; }
    std::string title() const;
    // The named-folder choice's label, with the folder the archive would be extracted into.
    std::string namedFolderLabel() const;

    Target target() const { return target_; }
    void setTarget(Target target);
    const std::optional<Url> &customURL() const { return customURL_; }
    ConflictPolicy conflictPolicy() const { return conflictPolicy_; }
    void setConflictPolicy(ConflictPolicy policy);
    bool flatten() const { return flatten_; }
    void setFlatten(bool flatten);
    const PostActions &after() const { return after_; }
    void setAfter(const PostActions &after);

    // Whether choosing the custom destination must ask for a folder first.
    bool needsFolder() const { return target_ == Target::custom && !customURL_; }
    // The folder dialog's outcome: a folder becomes the custom destination; a cancel before any folder was chosen
    // returns to the named folder.
    void folderChosen(std::optional<Url> folder);

    bool canExtract() const { return !needsFolder(); }
    // Moving the archive to the Trash asks for confirmation before the sheet answers.
    bool needsTrashConfirmation() const { return after_.trashSource; }
    // Several whole archives come without one name and with their count; entries picked inside one archive come
    // with its name.
    bool extractsSeveralArchives() const { return archiveName_.empty() && selectionCount_.has_value(); }
    // Only whole archives, once extracted, may go to the Trash: after a selection of entries the rest is only in it.
    bool offersTrash() const { return !selectionCount_ || extractsSeveralArchives(); }
    // The confirmation's question and its explanation.
    std::string trashQuestion() const;
    std::string trashExplanation() const;
    // Nothing while the custom destination has no folder.
    std::optional<ExtractSheetChoice> makeChoice() const;

Q_SIGNALS:
    void targetChanged();
    void customURLChanged();
    void conflictPolicyChanged();
    void flattenChanged();
    void afterChanged();

private:
    std::string archiveName_;
    std::optional<std::int64_t> selectionCount_;
    Target target_ = Target::namedFolder;
    std::optional<Url> customURL_;
    ConflictPolicy conflictPolicy_;
    bool flatten_;
    PostActions after_;
};

} // namespace kestro
