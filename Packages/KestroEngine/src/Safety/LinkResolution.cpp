#include "LinkResolution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>
#include <utility>

#include "KestroCore/PathSafety.h"
#include "KestroSupport/UniqueFd.h"
#include "KestroSupport/Url.h"

namespace kestro::linkresolution {

namespace {

// The kernel gives up after this many links in one lookup; a longer chain leads nowhere it could reach.
constexpr int maximumExpansions = 40;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

UniqueFd duplicate(int folder) {
    return UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
}

// The pieces of a link's text, last piece first, so that the next one to walk is at the back.
std::vector<std::string> reversedPieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

std::optional<std::string> linkText(int folder, const std::string &name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The folders walked so far below the root. Each level holds the folder's descriptor while it is a real folder;
// below a name that does not exist or is no folder, levels are only names.
class Walk {
public:
    explicit Walk(int rootFolder) { levels_.push_back(duplicate(rootFolder)); }

    // Steps into `name`; returns false when `name` is a link, which the caller expands instead.
    bool enter(const std::string &name) {
        const int parent = levels_.back().get();
        if (parent < 0) {
            levels_.emplace_back();
            return true;
        }
        struct stat status {};
        if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            levels_.emplace_back();
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            return false;
        }
        levels_.emplace_back(S_ISDIR(status.st_mode) ? ::openat(parent, name.c_str(), folderFlags) : -1);
        return true;
    }

    // Steps out to the parent; false when that would leave the root.
    bool leave() {
        if (levels_.size() == 1) {
            return false;
        }
        levels_.pop_back();
        return true;
    }

    int current() const { return levels_.back().get(); }

private:
    std::vector<UniqueFd> levels_;
};

bool resolvesInside(int rootFolder, const Components &linkComponents, std::string_view target) {
    if (target.starts_with('/')) {
        return false;
    }
    Walk walk(rootFolder);
    // The link's own folders are real: no lookup that reached the link went through another link.
    for (std::size_t index = 0; index + 1 < linkComponents.size(); ++index) {
        if (!walk.enter(linkComponents[index])) {
            return false;
        }
    }
    std::vector<std::string> pending = reversedPieces(target);
    int expansions = 0;
    while (!pending.empty()) {
        const std::string piece = std::move(pending.back());
        pending.pop_back();
        if (piece == ".") {
            continue;
        }
        if (piece == "..") {
            if (!walk.leave()) {
                return false;
            }
            continue;
        }
        if (walk.enter(piece)) {
            continue;
        }
        const auto text = linkText(walk.current(), piece);
        if (++expansions > maximumExpansions || !text || text->starts_with('/')) {
            return false;
        }
        auto expanded = reversedPieces(*text);
        pending.insert(pending.end(), expanded.begin(), expanded.end());
    }
    return true;
}

// The folder that holds the item at `components`, opened without following any link; none when it is gone.
UniqueFd openParent(int rootFolder, const Components &components) {
    UniqueFd current = duplicate(rootFolder);
    for (std::size_t index = 0; index + 1 < components.size() && current.isOpen(); ++index) {
        current = UniqueFd(::openat(current.get(), components[index].c_str(), folderFlags));
    }
    return current;
}

} // namespace

bool staysInside(int rootFolder, const Components &linkComponents, std::string_view target) {
    // The text alone must stay inside as well: the commit may skip or rename a top-level link that another one
    // leads through.
    static const Url unconsultedRoot = Url::fileUrl("/", true);
    return PathSafety::symlinkTargetIsInside(unconsultedRoot, linkComponents, target) &&
           resolvesInside(rootFolder, linkComponents, target);
}

std::vector<Components> removeEscapingLinks(int rootFolder, std::vector<Components> links) {
    std::vector<Components> removed;
    for (bool removedAny = true; removedAny;) {
        removedAny = false;
        for (auto link = links.begin(); link != links.end();) {
            const UniqueFd parent = link->empty() ? UniqueFd() : openParent(rootFolder, *link);
            const auto text = parent.isOpen() ? linkText(parent.get(), link->back()) : std::nullopt;
            if (!text) {
                link = links.erase(link);
                continue;
            }
            if (staysInside(rootFolder, *link, *text)) {
                ++link;
                continue;
            }
            if (::unlinkat(parent.get(), link->back().c_str(), 0) != 0) {
                throw std::system_error(errno, std::generic_category(), "cannot remove an escaping link");
            }
            removed.push_back(std::move(*link));
            link = links.erase(link);
            removedAny = true;
        }
    }
    return removed;
}

} // namespace kestro::linkresolution
