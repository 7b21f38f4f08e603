#pragma once

#include <string_view>

#include "KestroSupport/AppGroup.h"
#include "KestroSupport/AtomicJSONFile.h"
#include "KestroSupport/FileSystem.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/ConfigurationPublisher.h"

namespace kestro {

// Logs "Failed to save <file name>" with the exception being handled; call only from inside a catch block.
void logFailedSave(const Url &file);

// One store's JSON file in the container's config folder. Saving writes the whole value; a failure is logged and
// otherwise swallowed, so the store keeps its value in memory and writes it again with its next change.
template <class Value> class ConfigurationFile {
public:
    // `publisher` and `fileSystem` must outlive the file. Touches no file.
    ConfigurationFile(std::string_view name, const Url &container, ConfigurationPublisher &publisher, bool broadcasts,
                      const FileSystem &fileSystem = FileSystem::standard())
        : file_(AppGroup::url(AppGroup::Directory::config, container).appendingPathComponent(name), Log::config(),
                fileSystem),
          publisher_(publisher), broadcasts_(broadcasts) {}

    const AtomicJSONFile<Value> &file() const { return file_; }

    // Files the file-manager extension reads announce a successful save.
    void save(const Value &value) const {
        try {
            file_.save(value);
        } catch (...) {
            logFailedSave(file_.url());
            return;
        }
        if (broadcasts_) {
            publisher_.broadcastChange();
        }
    }

private:
    AtomicJSONFile<Value> file_;
    ConfigurationPublisher &publisher_;
    bool broadcasts_;
};

} // namespace kestro
