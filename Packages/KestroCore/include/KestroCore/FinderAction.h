#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// What a user can ask for from the file manager's context menu. The raw values travel in request files and in the
// menu configuration's hidden actions, so both executables must agree on them exactly.
enum class FinderAction {
    openInKestro,
    extractHere,
    extractToFolder,
    extractFiles,
    testArchive,
    batchExtract,
    compressZip,
    compress7z,
    compressTo,
    encryptCompress,
    splitVolumes,
    advancedCompress,
    batchCompress,
    splitFile,
    joinFiles,
    openSettings,
};

template <> struct EnumNames<FinderAction> {
    static constexpr std::array<std::pair<FinderAction, std::string_view>, 16> names{{
        {FinderAction::openInKestro, "archive.openInKestro"},
        {FinderAction::extractHere, "archive.extractHere"},
        {FinderAction::extractToFolder, "archive.extractToFolder"},
        {FinderAction::extractFiles, "archive.extractFiles"},
        {FinderAction::testArchive, "archive.test"},
        {FinderAction::batchExtract, "archive.batchExtract"},
        {FinderAction::compressZip, "file.compressZip"},
        {FinderAction::compress7z, "file.compress7z"},
        {FinderAction::compressTo, "file.compressTo"},
        {FinderAction::encryptCompress, "file.encryptCompress"},
        {FinderAction::splitVolumes, "file.splitVolumes"},
        {FinderAction::advancedCompress, "file.advancedCompress"},
        {FinderAction::batchCompress, "file.batchCompress"},
        {FinderAction::splitFile, "file.split"},
        {FinderAction::joinFiles, "file.join"},
        {FinderAction::openSettings, "app.openSettings"},
    }};
};

// The localisation key of the action's menu title. "term.compressToZip", "term.compressTo7z" and
// "term.extractToFolder" are formats with one text placeholder; the others are plain texts.
std::string_view termKey(FinderAction action);

} // namespace kestro
