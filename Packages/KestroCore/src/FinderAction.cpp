/*
 * Maps a Finder action to the text key of its term. The keys are spelled out because they don't
 * always repeat the enumerator's name: compressZip gives "term.compressToZip".
 */
#include "KestroCore/FinderAction.h"

namespace kestro {

std::string_view termKey(FinderAction action) {
    // With no default case, a compiler that checks enum switches can point out an action added
    // without a key. The returned views refer to string literals, so they stay valid for the whole
    // run.
    switch (action) {
    case FinderAction::openInKestro:
        return "term.openInKestro";
    case FinderAction::extractHere:
        return "term.extractHere";
    case FinderAction::extractToFolder:
        return "term.extractToFolder";
    case FinderAction::extractFiles:
        return "term.extractFiles";
    case FinderAction::testArchive:
        return "term.testArchive";
    case FinderAction::batchExtract:
        return "term.batchExtract";
    case FinderAction::compressZip:
        return "term.compressToZip";
    case FinderAction::compress7z:
        return "term.compressTo7z";
    case FinderAction::compressTo:
        return "term.compressTo";
    case FinderAction::encryptCompress:
        return "term.encryptCompress";
    case FinderAction::splitVolumes:
        return "term.splitVolumes";
    case FinderAction::advancedCompress:
        return "term.advancedCompress";
    case FinderAction::batchCompress:
        return "term.batchCompress";
    case FinderAction::splitFile:
        return "term.splitFile";
    case FinderAction::joinFiles:
        return "term.joinFiles";
    case FinderAction::openSettings:
        return "term.openSettings";
    }
    // Reached only by a value that matches none of the cases above; the caller then gets an empty
    // view.
    return {};
}

} // namespace kestro
