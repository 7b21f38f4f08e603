#include <string>

#include "KestroCore/FileNameExtension.h"
#include "KestroEngine/ExtractOperation.h"

namespace kestro {

Url ExtractOperation::uniqueURL(const Url &taken, const FileSystem &fileSystem) {
    const std::string name = taken.lastPathComponent();
    const auto extension = filename::extension(name);
    const std::string base(filename::deletingExtension(name));
    const Url parent = taken.deletingLastPathComponent();
    for (long long number = 1;; ++number) {
        std::string candidateName = base + " (" + std::to_string(number) + ")";
        if (extension) {
            candidateName += "." + std::string(*extension);
        }
        Url candidate = parent.appendingPathComponent(candidateName, taken.hasDirectoryPath());
        if (fileSystem.kind(candidate.path()) == FileSystem::ItemKind::none) {
            return candidate;
        }
    }
}

} // namespace kestro
