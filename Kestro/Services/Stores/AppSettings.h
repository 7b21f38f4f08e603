#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroCore/AppearanceMode.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/DoubleClickAction.h"
#include "KestroCore/ExtractDestination.h"
#include "KestroCore/NameEncoding.h"
#include "KestroCore/PerformanceMode.h"
#include "Services/Jobs/PostActions.h"

namespace kestro {

// The user's preferences, as kept in "settings.json".
struct AppSettings {
    int schemaVersion = 1;
    DoubleClickAction doubleClickAction = DoubleClickAction::browse;
    AppearanceMode appearance = AppearanceMode::system;
    bool automaticUpdateChecks = true;
    bool automaticUpdateInstall = true;
    bool finderOnboardingShown = false;
    bool folderAccessHintShown = false;
    ExtractDestination extractDestination = ExtractDestination::namedFolder();
    ConflictPolicy conflictPolicy = ConflictPolicy::ask;
    bool flattenSingleRoot = true;
    // The legacy encodings in the user's order; never utf8 or isoLatin1.
    std::vector<NameEncoding> encodingOrder = defaultEncodingOrder();
    PerformanceMode performanceMode = PerformanceMode::automatic;
    bool vaultAutoTry = true;
    bool verifyAfterCompress = false;
    PostActions extractAfter;
    PostActions compressAfter;
    // Always a format the program can create.
    ArchiveFormat compressFormat = ArchiveFormat::zip;
    CompressionLevel compressLevel = CompressionLevel::normal;
    bool excludeMacOSMetadata = true;
    bool createForWindows = false;

    static std::vector<NameEncoding> defaultEncodingOrder();

    bool operator==(const AppSettings &) const = default;
};

// Every field is written. Reading is tolerant: a missing or null key keeps its default, a value of the wrong type
// fails; forbidden encodings are dropped and a format that cannot be created becomes zip.
void to_json(nlohmann::json &json, const AppSettings &settings);
void from_json(const nlohmann::json &json, AppSettings &settings);

} // namespace kestro
