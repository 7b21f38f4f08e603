/*
 * Copies the options of a create job into a form that can be stored, and converts that form to and
 * from JSON. Required fields are written together and must be present when read; optional ones
 * appear only when set. A new field has to be added to the constructor and to both conversions, or
 * it is silently lost on the way.
 */
#include "Services/Stores/CreateOptionsSnapshot.h"

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {

// The initialisers follow the order in which the members are declared, which is the order they are
// initialised in.
CreateOptionsSnapshot::CreateOptionsSnapshot(const CreateOptions &options)
    : format(options.format), level(options.level), outputDirectory(options.outputDirectory),
      fileName(options.fileName), excludeMacOSMetadata(options.excludeMacOSMetadata), forWindows(options.forWindows),
      excludePatterns(options.excludePatterns), encryption(options.encryption),
      encryptFileNames(options.encryptFileNames), solid(options.solid), volumeBytes(options.volumeBytes),
      threads(options.threads), advanced(options.advanced), verifyAfterCreate(options.verifyAfterCreate) {}

void to_json(nlohmann::json &json, const CreateOptionsSnapshot &options) {
    json = {
        {"format", options.format},
        {"level", options.level},
        {"excludeMacOSMetadata", options.excludeMacOSMetadata},
        {"forWindows", options.forWindows},
        {"excludePatterns", options.excludePatterns},
        {"encryption", options.encryption},
        {"encryptFileNames", options.encryptFileNames},
        {"solid", options.solid},
        {"verifyAfterCreate", options.verifyAfterCreate},
    };
    // These come after the assignment above because it replaces the whole JSON value and would
    // discard keys written earlier.
    json::writeOptional(json, "outputDirectory", options.outputDirectory);
    json::writeOptional(json, "fileName", options.fileName);
    json::writeOptional(json, "volumeBytes", options.volumeBytes);
    json::writeOptional(json, "threads", options.threads);
    json::writeOptional(json, "advanced", options.advanced);
}

// Fills the caller's object directly, field by field. If a required key is missing, the fields
// read before it have already changed, so the object should not be used after an exception.
void from_json(const nlohmann::json &json, CreateOptionsSnapshot &options) {
    options.format = json::readRequired<ArchiveFormat>(json, "format");
    options.level = json::readRequired<CompressionLevel>(json, "level");
    // An absent key gives an unset value, which mirrors the writing side and lets a snapshot
    // compare equal after a round trip.
    options.outputDirectory = json::readOptional<Url>(json, "outputDirectory");
    options.fileName = json::readOptional<std::string>(json, "fileName");
    options.excludeMacOSMetadata = json::readRequired<bool>(json, "excludeMacOSMetadata");
    options.forWindows = json::readRequired<bool>(json, "forWindows");
    options.excludePatterns = json::readRequired<std::vector<std::string>>(json, "excludePatterns");
    options.encryption = json::readRequired<EncryptionMethod>(json, "encryption");
    options.encryptFileNames = json::readRequired<bool>(json, "encryptFileNames");
    options.solid = json::readRequired<SolidMode>(json, "solid");
    options.volumeBytes = json::readOptional<std::int64_t>(json, "volumeBytes");
    options.threads = json::readOptional<int>(json, "threads");
    options.advanced = json::readOptional<AdvancedCompression>(json, "advanced");
    options.verifyAfterCreate = json::readRequired<bool>(json, "verifyAfterCreate");
}

} // namespace kestro
