/*
 * Holds the editable state of one compress job and derives from it what the sheet shows and what
 * the job receives. Edits pass through setters that compare, store and then signal, so setting an
 * equal value is silent. Some setters go on to adjust other fields through further setters, which
 * signal in turn, so a listener sees the intermediate states as well as the final one. The
 * measuring walk runs on a worker thread with its own copies, and its result comes back through a
 * setter too. The validity checks decide whether the state may be submitted, but options can be
 * built before it is valid.
 */
#include "Features/Compress/CompressSheetModel.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "KestroCore/AdvancedCompression.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/L10n.h"
#include "KestroCore/PerformancePolicy.h"
#include "KestroCore/VolumeSize.h"
#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/InventoryReader.h"

namespace kestro {

namespace {

// The standard reads, with a walk that ends as soon as the sheet has gone away.
class StoppableInventoryReader : public InventoryReader {
public:
    explicit StoppableInventoryReader(std::stop_token stop) : stop_(std::move(stop)) {}

    // The token is checked per item, so a stop takes effect at the next item the walk reaches and
    // not in the middle of one.
    void walk(const std::filesystem::path &folder, const Visitor &visit) const override {
        InventoryReader::walk(folder,
                              [&](const WalkItem &item) { return stop_.stop_requested() ? Visit::stop : visit(item); });
    }

private:
    std::stop_token stop_;
};

} // namespace

// The base name is taken from inputs_ and not from the parameter, which has been moved from by
// then. This relies on inputs_ being declared before fileName_, because members are initialised in
// declaration order.
CompressSheetModel::CompressSheetModel(std::vector<Url> inputs, const AppSettings &defaults,
                                       const IgnoreRules &ignoreRules, bool singleInputIsDirectory, QObject *parent)
    : QObject(parent), inputs_(std::move(inputs)),
      fileName_(
          CreatePlanner::fileName(CreatePlanner::baseName(inputs_, singleInputIsDirectory), defaults.compressFormat)),
      format_(defaults.compressFormat), level_(defaults.compressLevel),
      excludeMacOSMetadata_(defaults.excludeMacOSMetadata), forWindows_(defaults.createForWindows),
      explicitLevel_(defaultExplicitLevel(defaults.compressLevel)), verifyAfterCreate_(defaults.verifyAfterCompress),
      developerFilesRule_(ignoreRules.developerFiles), customRules_(ignoreRules.custom) {}

CompressSheetModel::~CompressSheetModel() {
    // Asks the walk to end without waiting for it. The worker's token shares the stop state, so it
    // can still read the request after this object is gone.
    walkStop_.request_stop();
}

int CompressSheetModel::defaultExplicitLevel(CompressionLevel level) {
    return AdvancedCompression::levelFor(level);
}

// Stores the value before emitting, so a slot that reads the model back gets the new state. The
// result tells setFormat and setLevel whether to do their follow-up work. Silence on equal values
// is also what ends the loop between a control and the model.
template <typename T> bool CompressSheetModel::assign(T &field, T value, void (CompressSheetModel::*changed)()) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    Q_EMIT(this->*changed)();
    return true;
}

void CompressSheetModel::apply(std::optional<CompressSheetFocus> focus) {
    assign(focus_, focus, &CompressSheetModel::focusChanged);
    if (!focus) {
        return;
    }
    if (std::holds_alternative<CompressSheetFocus::Encryption>(focus->value)) {
        // A method that is already selected is kept; the focus just makes sure that encryption is
        // on.
        if (encryption_ == EncryptionMethod::none) {
            setEncryption(EncryptionMethod::aes256);
        }
    } else if (const auto *volumes = std::get_if<CompressSheetFocus::Volumes>(&focus->value)) {
        const std::int64_t size = volumes->bytes.value_or(VolumeSize::defaultVolumeBytes);
        // A size among the presets selects that entry. Another size goes into the custom text, and
        // the preset has to be cleared for it, since volumeBytes lets a preset win over the text.
        if (std::ranges::find(VolumeSize::presets, size) != VolumeSize::presets.end()) {
            setVolumePreset(size);
        } else {
            setVolumePreset(std::nullopt);
            setVolumeCustomText(VolumeSize::editableText(size));
        }
    }
}

void CompressSheetModel::assignFileName(std::string name) {
    assign(fileName_, std::move(name), &CompressSheetModel::fileNameChanged);
}

void CompressSheetModel::setFileName(std::string name) {
    if (name == fileName_) {
        return;
    }
    // From here on setFormat leaves the name alone. Renames made by the model itself go through
    // assignFileName, which does not set this flag.
    userEditedName_ = true;
    assignFileName(std::move(name));
}

void CompressSheetModel::setFormat(ArchiveFormat format) {
    if (!assign(format_, format, &CompressSheetModel::formatChanged)) {
        return;
    }
    if (!userEditedName_) {
        assignFileName(CreatePlanner::fileNameSwitchingTo(fileName_, format_));
    }
    const auto available = availableAlgorithms(format_);
    // An algorithm that the new format lacks falls back to automatic, while one that both formats
    // offer survives the switch.
    if (algorithm_ && std::ranges::find(available, *algorithm_) == available.end()) {
        setAlgorithm(std::nullopt);
    }
    // Encryption stays on with AES-256 instead of being dropped. Switching back to ZIP does not
    // bring ZipCrypto back.
    if (format_ != ArchiveFormat::zip && encryption_ == EncryptionMethod::zipCrypto) {
        setEncryption(EncryptionMethod::aes256);
    }
}

void CompressSheetModel::setLevel(CompressionLevel level) {
    if (assign(level_, level, &CompressSheetModel::levelChanged)) {
        // Overwrites an explicit level picked earlier, so the two agree again after a change of
        // level. Choosing the current level once more leaves the explicit one untouched.
        setExplicitLevel(defaultExplicitLevel(level_));
    }
}

void CompressSheetModel::setSaveTarget(SaveTarget target) {
    assign(saveTarget_, target, &CompressSheetModel::saveTargetChanged);
}

void CompressSheetModel::folderChosen(std::optional<Url> folder) {
    // A cancel when a folder was chosen earlier falls through both branches, and that folder stays
    // the target.
    if (folder) {
        assign(customDirectory_, std::move(folder), &CompressSheetModel::customDirectoryChanged);
    } else if (!customDirectory_) {
        setSaveTarget(SaveTarget::beside);
    }
}

void CompressSheetModel::setExcludeMacOSMetadata(bool on) {
    assign(excludeMacOSMetadata_, on, &CompressSheetModel::excludeMacOSMetadataChanged);
}
void CompressSheetModel::setForWindows(bool on) {
    assign(forWindows_, on, &CompressSheetModel::forWindowsChanged);
}
void CompressSheetModel::setInventory(std::optional<CreateInventory> inventory) {
    assign(inventory_, std::move(inventory), &CompressSheetModel::inventoryChanged);
}
void CompressSheetModel::setHintDismissed(bool dismissed) {
    assign(hintDismissed_, dismissed, &CompressSheetModel::hintDismissedChanged);
}
void CompressSheetModel::setSingleStreamHintDismissed(bool dismissed) {
    assign(singleStreamHintDismissed_, dismissed, &CompressSheetModel::singleStreamHintDismissedChanged);
}
void CompressSheetModel::setEncryption(EncryptionMethod method) {
    assign(encryption_, method, &CompressSheetModel::encryptionChanged);
}
void CompressSheetModel::setPassword(std::string password) {
    assign(password_, std::move(password), &CompressSheetModel::passwordChanged);
}
void CompressSheetModel::setConfirmPassword(std::string password) {
    assign(confirmPassword_, std::move(password), &CompressSheetModel::confirmPasswordChanged);
}
void CompressSheetModel::setShowPassword(bool show) {
    assign(showPassword_, show, &CompressSheetModel::showPasswordChanged);
}
void CompressSheetModel::setEncryptFileNames(bool on) {
    assign(encryptFileNames_, on, &CompressSheetModel::encryptFileNamesChanged);
}
void CompressSheetModel::setSolid(SolidMode mode) {
    assign(solid_, mode, &CompressSheetModel::solidChanged);
}
void CompressSheetModel::setAlgorithm(std::optional<CompressionAlgorithm> algorithm) {
    assign(algorithm_, algorithm, &CompressSheetModel::algorithmChanged);
}
void CompressSheetModel::setDictionaryBytes(std::optional<std::int64_t> bytes) {
    assign(dictionaryBytes_, bytes, &CompressSheetModel::dictionaryBytesChanged);
}
void CompressSheetModel::setWordSize(std::optional<int> size) {
    assign(wordSize_, size, &CompressSheetModel::wordSizeChanged);
}
void CompressSheetModel::setSolidBlockBytes(std::optional<std::int64_t> bytes) {
    assign(solidBlockBytes_, bytes, &CompressSheetModel::solidBlockBytesChanged);
}
void CompressSheetModel::setThreads(std::optional<int> threads) {
    assign(threads_, threads, &CompressSheetModel::threadsChanged);
}
void CompressSheetModel::setExplicitLevel(int level) {
    // The value is clamped before it is compared, so passing 12 to a model that is already at 9
    // counts as no change and emits nothing.
    assign(explicitLevel_, std::clamp(level, 0, 9), &CompressSheetModel::explicitLevelChanged);
}
void CompressSheetModel::setVerifyAfterCreate(bool on) {
    assign(verifyAfterCreate_, on, &CompressSheetModel::verifyAfterCreateChanged);
}
void CompressSheetModel::setVolumePreset(std::optional<std::int64_t> preset) {
    assign(volumePreset_, preset, &CompressSheetModel::volumePresetChanged);
}
void CompressSheetModel::setVolumeCustomText(std::string text) {
    assign(volumeCustomText_, std::move(text), &CompressSheetModel::volumeCustomTextChanged);
}
void CompressSheetModel::setDeveloperFilesRule(bool on) {
    assign(developerFilesRule_, on, &CompressSheetModel::developerFilesRuleChanged);
}
void CompressSheetModel::setCustomRules(std::vector<std::string> rules) {
    assign(customRules_, std::move(rules), &CompressSheetModel::customRulesChanged);
}

// Appends an empty rule for the user to fill in. The list is copied because assign compares with
// the stored one: editing customRules_ in place would leave no difference to detect and no signal.
void CompressSheetModel::addCustomRule() {
    auto rules = customRules_;
    rules.emplace_back();
    setCustomRules(std::move(rules));
}

void CompressSheetModel::removeCustomRule(int index) {
    if (index < 0 || index >= static_cast<int>(customRules_.size())) {
        return;
    }
    auto rules = customRules_;
    rules.erase(rules.begin() + index);
    setCustomRules(std::move(rules));
}

std::vector<EncryptionMethod> CompressSheetModel::availableEncryptions() const {
    if (format_ == ArchiveFormat::zip) {
        return {EncryptionMethod::aes256, EncryptionMethod::zipCrypto};
    }
    return {EncryptionMethod::aes256};
}

std::optional<std::int64_t> CompressSheetModel::volumeBytes() const {
    // The preset wins over leftover custom text. Without a preset, empty text and text that does
    // not parse both give none; isVolumeValid tells them apart by accepting the first and
    // rejecting the second.
    if (volumePreset_) {
        return volumePreset_;
    }
    if (volumeCustomText_.empty()) {
        return std::nullopt;
    }
    return VolumeSize::parse(volumeCustomText_);
}

bool CompressSheetModel::isVolumeValid() const {
    return volumePreset_ || volumeCustomText_.empty() || VolumeSize::parse(volumeCustomText_).has_value();
}

bool CompressSheetModel::isEncryptionValid() const {
    if (encryption_ == EncryptionMethod::none) {
        return true;
    }
    return !password_.empty() && password_ == confirmPassword_;
}

bool CompressSheetModel::isFileNameValid() const {
    return CreatePlanner::isValidOutputFileName(fileName_);
}

bool CompressSheetModel::isFileNameTooLong() const {
    // The numbered parts of a volume set add ".001" to the name.
    const std::size_t volumeNumber = volumeBytes() ? std::string_view(".001").size() : 0;
    // A name of exactly NAME_MAX bytes still passes. With a limit of 255, a 252-byte name
    // including its extension fits as one file, but as a volume set it comes to 252 + 4 = 256 and
    // is too long.
    return CreatePlanner::fileName(fileName_, format_).size() + volumeNumber > NAME_MAX;
}

bool CompressSheetModel::canSubmit() const {
    return isFileNameValid() && !isFileNameTooLong() && !needsFolder() && isEncryptionValid() && isVolumeValid();
}

std::string CompressSheetModel::title() const {
    if (inputs_.size() == 1) {
        return L10n::format("compress.title.single %@", {inputs_.front().lastPathComponent()});
    }
    return L10n::format("compress.title.count %lld", {static_cast<std::int64_t>(inputs_.size())});
}

bool CompressSheetModel::showsPrecompressedHint() const {
    // Inputs that are unmeasured or empty end here, which also keeps the division below away from
    // a zero total. At the store level the hint has nothing left to suggest.
    if (!inventory_ || inventory_->totalBytes <= 0 || hintDismissed_ || level_ == CompressionLevel::store) {
        return false;
    }
    const double share =
        static_cast<double>(inventory_->precompressedBytes) / static_cast<double>(inventory_->totalBytes);
    return share >= CreatePlanner::precompressedHintThreshold;
}

bool CompressSheetModel::showsSingleStreamHint() const {
    return inventory_ && !singleStreamHintDismissed_ && level_ != CompressionLevel::store &&
           PerformancePolicy::isSingleStreamZip(format_, algorithm_, inventory_->totalBytes,
                                                inventory_->largestBytes());
}

QCoro::Task<> CompressSheetModel::loadInventory() {
    // The flag is not reset afterwards, so a second call returns at once even if the first walk
    // failed.
    if (walkStarted_) {
        co_return;
    }
    walkStarted_ = true;
    // Measures with the format and toggles as they stand now; changing them later does not start
    // another walk. The level is fixed at normal, so the one chosen on the sheet plays no part.
    CreateOptions measuring;
    measuring.format = format_;
    measuring.level = CompressionLevel::normal;
    measuring.excludeMacOSMetadata = excludeMacOSMetadata_;
    measuring.forWindows = forWindows_;
    measuring.encryptFileNames = true;
    // The walk keeps its own copies: it may outlive the sheet, which then only stops it and drops its result.
    auto walk = QtConcurrent::run(
        [inputs = inputs_, measuring, stop = walkStop_.get_token()]() -> std::optional<CreateInventory> {
            // A failed walk becomes an empty result and the hints stay hidden. An exception let
            // out of here would travel through the future to the coroutine awaiting it.
            try {
                const StoppableInventoryReader reader(stop);
                return CreateOperation::inventory(inputs, measuring, reader);
            } catch (...) {
                return std::nullopt;
            }
        });
    QPointer<CompressSheetModel> self(this);
    auto result = co_await walk;
    // `this` may be gone by now: only the guarded pointer is used.
    if (self) {
        self->setInventory(std::move(result));
    }
}

CreateOptions CompressSheetModel::makeOptions() const {
    CreateOptions options;
    options.format = format_;
    options.level = level_;
    // A custom target without a folder gives no directory, just like a target beside the inputs.
    // canSubmit bars that state, but the view also builds options for its folder preview before
    // the state is complete.
    options.outputDirectory = saveTarget_ == SaveTarget::custom ? customDirectory_ : std::nullopt;
    options.fileName = fileName_;
    options.excludeMacOSMetadata = excludeMacOSMetadata_;
    options.forWindows = forWindows_;
    options.existingOutput = OutputConflictPolicy::ask;
    options.encryptFileNames = true;
    const bool sevenZip = format_ == ArchiveFormat::sevenZip;
    if (encryption_ != EncryptionMethod::none && !password_.empty()) {
        options.encryption = encryption_;
        options.password = password_;
        options.encryptFileNames = sevenZip && encryptFileNames_;
    }
    options.volumeBytes = volumeBytes();
    options.excludePatterns =
        IgnoreRules{IgnoreRules::currentSchemaVersion, developerFilesRule_, customRules_}.patterns();
    // Solid mode and solid block size stay in the model under ZIP and are merely left out of the
    // options, so switching back to 7z restores the earlier choice.
    options.solid = sevenZip ? solid_ : SolidMode::automatic;

    AdvancedCompression advanced;
    advanced.algorithm = algorithm_;
    advanced.dictionaryBytes = dictionaryBytes_;
    advanced.wordSize = wordSize_;
    advanced.solidBlockBytes = sevenZip ? solidBlockBytes_ : std::nullopt;
    advanced.threads = threads_;
    // The explicit level is passed on when it departs from the one the chosen level implies. If
    // the two match, it does not count as an advanced setting.
    if (explicitLevel_ != defaultExplicitLevel(level_)) {
        advanced.level = explicitLevel_;
    }
    // With everything on automatic, options.advanced keeps its default instead of carrying an
    // empty set.
    if (advanced.algorithm || advanced.dictionaryBytes || advanced.wordSize || advanced.solidBlockBytes ||
        advanced.threads || advanced.level) {
        options.advanced = advanced;
    }
    options.verifyAfterCreate = verifyAfterCreate_;
    return options;
}

} // namespace kestro
