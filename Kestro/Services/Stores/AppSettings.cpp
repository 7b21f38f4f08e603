/*
 * Turns the settings into JSON and back, and supplies the default order of encodings. Writing is a
 * plain listing of fields, while reading starts from the defaults, overlays the keys it finds and
 * then repairs the values that break the struct's rules. The test for legacy encodings serves both
 * the default order and that repair, so the two cannot disagree.
 */
#include "Services/Stores/AppSettings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

bool isLegacyEncoding(NameEncoding encoding) {
    return encoding != NameEncoding::utf8 && encoding != NameEncoding::isoLatin1;
}

} // namespace

// Keeps the order of automaticNameEncodings and leaves out the encodings that are not legacy ones.
std::vector<NameEncoding> AppSettings::defaultEncodingOrder() {
    std::vector<NameEncoding> order;
    std::ranges::copy_if(automaticNameEncodings, std::back_inserter(order), isLegacyEncoding);
    return order;
}

// Each key must be spelt exactly as in from_json. Since reading tolerates missing keys, a mismatch
// would raise no error and the setting would fall back to its default at every load.
void to_json(nlohmann::json &json, const AppSettings &settings) {
    json = {
        {"schemaVersion", settings.schemaVersion},
        {"doubleClickAction", settings.doubleClickAction},
        {"appearance", settings.appearance},
        {"automaticUpdateChecks", settings.automaticUpdateChecks},
        {"automaticUpdateInstall", settings.automaticUpdateInstall},
        {"finderOnboardingShown", settings.finderOnboardingShown},
        {"folderAccessHintShown", settings.folderAccessHintShown},
        {"extractDestination", settings.extractDestination},
        {"conflictPolicy", settings.conflictPolicy},
        {"flattenSingleRoot", settings.flattenSingleRoot},
        {"encodingOrder", settings.encodingOrder},
        {"performanceMode", settings.performanceMode},
        {"vaultAutoTry", settings.vaultAutoTry},
        {"verifyAfterCompress", settings.verifyAfterCompress},
        {"extractAfter", settings.extractAfter},
        {"compressAfter", settings.compressAfter},
        {"compressFormat", settings.compressFormat},
        {"compressLevel", settings.compressLevel},
        {"excludeMacOSMetadata", settings.excludeMacOSMetadata},
        {"createForWindows", settings.createForWindows},
    };
}

void from_json(const nlohmann::json &json, AppSettings &settings) {
    if (!json.is_object()) {
        throw JsonDecodeError("expected an object for the settings");
    }
    // Reads into a fresh value, so missing keys get the defaults and not whatever the caller's
    // object held. If a key throws, the caller's settings stay as they were.
    AppSettings read;
    json::readTolerant(json, "schemaVersion", read.schemaVersion);
    json::readTolerant(json, "doubleClickAction", read.doubleClickAction);
    json::readTolerant(json, "appearance", read.appearance);
    json::readTolerant(json, "automaticUpdateChecks", read.automaticUpdateChecks);
    json::readTolerant(json, "automaticUpdateInstall", read.automaticUpdateInstall);
    json::readTolerant(json, "finderOnboardingShown", read.finderOnboardingShown);
    json::readTolerant(json, "folderAccessHintShown", read.folderAccessHintShown);
    json::readTolerant(json, "extractDestination", read.extractDestination);
    json::readTolerant(json, "conflictPolicy", read.conflictPolicy);
    json::readTolerant(json, "flattenSingleRoot", read.flattenSingleRoot);
    json::readTolerant(json, "encodingOrder", read.encodingOrder);
    json::readTolerant(json, "performanceMode", read.performanceMode);
    json::readTolerant(json, "vaultAutoTry", read.vaultAutoTry);
    json::readTolerant(json, "verifyAfterCompress", read.verifyAfterCompress);
    json::readTolerant(json, "extractAfter", read.extractAfter);
    json::readTolerant(json, "compressAfter", read.compressAfter);
    json::readTolerant(json, "compressFormat", read.compressFormat);
    json::readTolerant(json, "compressLevel", read.compressLevel);
    json::readTolerant(json, "excludeMacOSMetadata", read.excludeMacOSMetadata);
    json::readTolerant(json, "createForWindows", read.createForWindows);

    // Runs after all keys are read, since a stored list replaces the default one. A list of utf8
    // and one legacy encoding shrinks to that one; legacy encodings absent from the list are not
    // added.
    std::erase_if(read.encodingOrder, [](NameEncoding encoding) { return !isLegacyEncoding(encoding); });
    // A known format may still be one that can only be read, so membership in creatableFormats is
    // checked separately from decoding.
    if (std::ranges::find(creatableFormats, read.compressFormat) == creatableFormats.end()) {
        read.compressFormat = ArchiveFormat::zip;
    }
    settings = std::move(read);
}

} // namespace kestro
