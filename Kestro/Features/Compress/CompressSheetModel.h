#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "Features/Compress/CompressSheetFocus.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionAlgorithm.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/SolidMode.h"
#include "KestroEngine/CreateInventory.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/AppSettings.h"
#include "Services/Stores/IgnoreRules.h"

namespace kestro {

// The state behind the compress sheet: seeded from the settings and ignore rules, kept consistent while the user
// edits it (a format change renames the file and drops what the format cannot take, a level change moves the
// explicit level), measured in the background for two hints, and turned into the options of one create job. Never
// writes the settings or the rules back.
class CompressSheetModel : public QObject {
    Q_OBJECT

public:
    enum class SaveTarget { beside, custom };

    CompressSheetModel(std::vector<Url> inputs, const AppSettings &defaults, const IgnoreRules &ignoreRules,
                       bool singleInputIsDirectory, QObject *parent = nullptr);
    ~CompressSheetModel() override;

    // The explicit 0-9 level that each level stands for.
    static int defaultExplicitLevel(CompressionLevel level);

    void apply(std::optional<CompressSheetFocus> focus);
    void setFileName(std::string name);
    void addCustomRule();
    void removeCustomRule(int index);
    // Measures the inputs off the main thread, once. Closing the sheet meanwhile stops the walk and drops its result.
    QCoro::Task<> loadInventory();
    CreateOptions makeOptions() const;

    std::vector<EncryptionMethod> availableEncryptions() const;
    std::optional<std::int64_t> volumeBytes() const;
    bool isVolumeValid() const;
    bool isEncryptionValid() const;
    bool passwordsDiffer() const { return password_ != confirmPassword_; }
    bool isFileNameValid() const;
    // True when the archive's name as written (its extension and a volume's number included) is longer than a file
    // system takes; the job would only fail at its end.
    bool isFileNameTooLong() const;
    bool canSubmit() const;
    std::string title() const;
    bool showsPrecompressedHint() const;
    bool showsSingleStreamHint() const;

    const std::vector<Url> &inputs() const { return inputs_; }
    const std::string &fileName() const { return fileName_; }
    bool userEditedName() const { return userEditedName_; }
    ArchiveFormat format() const { return format_; }
    void setFormat(ArchiveFormat format);
    CompressionLevel level() const { return level_; }
    void setLevel(CompressionLevel level);
    SaveTarget saveTarget() const { return saveTarget_; }
    void setSaveTarget(SaveTarget target);
    const std::optional<Url> &customDirectory() const { return customDirectory_; }
    bool needsFolder() const { return saveTarget_ == SaveTarget::custom && !customDirectory_; }
    // A folder becomes the target; a cancel before any folder was chosen returns to beside the inputs.
    void folderChosen(std::optional<Url> folder);
    bool excludeMacOSMetadata() const { return excludeMacOSMetadata_; }
    void setExcludeMacOSMetadata(bool on);
    bool forWindows() const { return forWindows_; }
    void setForWindows(bool on);
    const std::optional<CreateInventory> &inventory() const { return inventory_; }
    void setInventory(std::optional<CreateInventory> inventory);
    bool hintDismissed() const { return hintDismissed_; }
    void setHintDismissed(bool dismissed);
    bool singleStreamHintDismissed() const { return singleStreamHintDismissed_; }
    void setSingleStreamHintDismissed(bool dismissed);
    EncryptionMethod encryption() const { return encryption_; }
    void setEncryption(EncryptionMethod method);
    const std::string &password() const { return password_; }
    void setPassword(std::string password);
    const std::string &confirmPassword() const { return confirmPassword_; }
    void setConfirmPassword(std::string password);
    bool showPassword() const { return showPassword_; }
    void setShowPassword(bool show);
    bool encryptFileNames() const { return encryptFileNames_; }
    void setEncryptFileNames(bool on);
    SolidMode solid() const { return solid_; }
    void setSolid(SolidMode mode);
    std::optional<CompressionAlgorithm> algorithm() const { return algorithm_; }
    void setAlgorithm(std::optional<CompressionAlgorithm> algorithm);
    std::optional<std::int64_t> dictionaryBytes() const { return dictionaryBytes_; }
    void setDictionaryBytes(std::optional<std::int64_t> bytes);
    std::optional<int> wordSize() const { return wordSize_; }
    void setWordSize(std::optional<int> size);
    std::optional<std::int64_t> solidBlockBytes() const { return solidBlockBytes_; }
    void setSolidBlockBytes(std::optional<std::int64_t> bytes);
    std::optional<int> threads() const { return threads_; }
    void setThreads(std::optional<int> threads);
    int explicitLevel() const { return explicitLevel_; }
    void setExplicitLevel(int level);
    bool verifyAfterCreate() const { return verifyAfterCreate_; }
    void setVerifyAfterCreate(bool on);
    std::optional<std::int64_t> volumePreset() const { return volumePreset_; }
    void setVolumePreset(std::optional<std::int64_t> preset);
    const std::string &volumeCustomText() const { return volumeCustomText_; }
    void setVolumeCustomText(std::string text);
    bool developerFilesRule() const { return developerFilesRule_; }
    void setDeveloperFilesRule(bool on);
    const std::vector<std::string> &customRules() const { return customRules_; }
    void setCustomRules(std::vector<std::string> rules);
    const std::optional<CompressSheetFocus> &focus() const { return focus_; }

Q_SIGNALS:
    void fileNameChanged();
    void formatChanged();
    void levelChanged();
    void saveTargetChanged();
    void customDirectoryChanged();
    void excludeMacOSMetadataChanged();
    void forWindowsChanged();
    void inventoryChanged();
    void hintDismissedChanged();
    void singleStreamHintDismissedChanged();
    void encryptionChanged();
    void passwordChanged();
    void confirmPasswordChanged();
    void showPasswordChanged();
    void encryptFileNamesChanged();
    void solidChanged();
    void algorithmChanged();
    void dictionaryBytesChanged();
    void wordSizeChanged();
    void solidBlockBytesChanged();
    void threadsChanged();
    void explicitLevelChanged();
    void verifyAfterCreateChanged();
    void volumePresetChanged();
    void volumeCustomTextChanged();
    void developerFilesRuleChanged();
    void customRulesChanged();
    void focusChanged();

private:
    template <typename T> bool assign(T &field, T value, void (CompressSheetModel::*changed)());
    void assignFileName(std::string name);

    std::vector<Url> inputs_;
    std::string fileName_;
    bool userEditedName_ = false;
    ArchiveFormat format_;
    CompressionLevel level_;
    SaveTarget saveTarget_ = SaveTarget::beside;
    std::optional<Url> customDirectory_;
    bool excludeMacOSMetadata_;
    bool forWindows_;
    std::optional<CreateInventory> inventory_;
    bool hintDismissed_ = false;
    bool singleStreamHintDismissed_ = false;
    EncryptionMethod encryption_ = EncryptionMethod::none;
    std::string password_;
    std::string confirmPassword_;
    bool showPassword_ = false;
    bool encryptFileNames_ = true;
    SolidMode solid_ = SolidMode::automatic;
    std::optional<CompressionAlgorithm> algorithm_;
    std::optional<std::int64_t> dictionaryBytes_;
    std::optional<int> wordSize_;
    std::optional<std::int64_t> solidBlockBytes_;
    std::optional<int> threads_;
    int explicitLevel_;
    bool verifyAfterCreate_;
    std::optional<std::int64_t> volumePreset_;
    std::string volumeCustomText_;
    bool developerFilesRule_;
    std::vector<std::string> customRules_;
    std::optional<CompressSheetFocus> focus_;
    // Stops a walk still running when the sheet goes away.
    std::stop_source walkStop_;
    bool walkStarted_ = false;
};

} // namespace kestro
