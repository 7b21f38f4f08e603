/*
 * Turns the words of a command line into DriverArguments, or throws UsageError before a password
 * is read or an archive is opened. The first word picks the subcommand and its operand count; one
 * pass over the rest then separates operands from options, which may be mixed freely, and the
 * operand count is checked last. When an option is repeated, its last value wins.
 */
#include "DriverArguments.h"

#include <charconv>
#include <map>

#include "KestroSupport/Json.h"

namespace kestro::bench {

namespace {

// The operand count of each subcommand: exact, or a minimum for `create`.
struct Arity {
    std::size_t count;
    bool orMore = false;
};

// The two that create needs are the output and at least one input.
const std::map<std::string, Arity, std::less<>> operationArity{
    {"list", {1}}, {"extract", {2}}, {"test", {1}}, {"create", {2, true}}, {"split", {3}}, {"join", {2}},
};

template <NamedEnum E> E parseCase(const std::string &text, const std::string &option) {
    if (const auto value = enumFromRaw<E>(text)) {
        return *value;
    }
    throw UsageError("unknown value \"" + text + "\" for " + option);
}

ArchiveFormat parseFormat(const std::string &text) {
    // Only these exact spellings pass, so "ZIP" is refused.
    if (text == "zip") {
        return ArchiveFormat::zip;
    }
    if (text == "7z") {
        return ArchiveFormat::sevenZip;
    }
    throw UsageError("unknown value \"" + text + "\" for --format");
}

} // namespace

std::int64_t parsePositiveCount(const std::string &text, const std::string &what) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All three tests are needed: the error code catches empty, non-numeric and overflowing text,
    // the end pointer catches a rest such as the "k" of "12k", and the last test catches "0" and
    // "-5", which parse without error.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw UsageError(what + " must be a positive whole number, not \"" + text + "\"");
    }
    return value;
}

DriverArguments DriverArguments::parse(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    DriverArguments parsed;
    parsed.command = arguments.front();
    const auto arity = operationArity.find(parsed.command);
    if (arity == operationArity.end()) {
        throw UsageError("unknown command \"" + parsed.command + "\"");
    }

    const bool isCreate = parsed.command == "create";
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string &argument = arguments[index];
        // Whatever starts with two hyphens is taken as an option, so a file of such a name has to
        // be given as "./--name".
        if (!argument.starts_with("--")) {
            parsed.operands.push_back(argument);
            continue;
        }
        // Handled before the check for a following value, since this option takes none and may be
        // the last word.
        if (argument == "--password-stdin") {
            parsed.passwordFromStandardInput = true;
            continue;
        }
        if (index + 1 >= arguments.size()) {
            throw UsageError(argument + " needs a value");
        }
        // Steps over the value so that the loop does not read it again as an operand, even if it
        // starts with hyphens.
        const std::string &value = arguments[++index];
        if (argument == "--conflict") {
            parsed.conflict = parseCase<ConflictDecision>(value, argument);
            // The enum has a cancel case, so parseCase lets it through and it has to be refused
            // here.
            if (parsed.conflict == ConflictDecision::cancel) {
                throw UsageError("--conflict takes overwrite, skip or rename");
            }
        } else if (isCreate && argument == "--format") {
            parsed.format = parseFormat(value);
        } else if (isCreate && argument == "--level") {
            parsed.level = parseCase<CompressionLevel>(value, argument);
        } else if (isCreate && argument == "--encryption") {
            parsed.encryption = parseCase<EncryptionMethod>(value, argument);
        } else if (isCreate && argument == "--volume") {
            parsed.volumeBytes = parsePositiveCount(value, argument);
        } else if (isCreate && argument == "--threads") {
            // Capped while still 64 bits wide, so the narrowing cannot overflow: 5000 becomes
            // 1024.
            parsed.threads = static_cast<int>(std::min<std::int64_t>(parsePositiveCount(value, argument), 1024));
        } else {
            throw UsageError("unknown option " + argument + " for " + parsed.command);
        }
    }

    const auto [count, orMore] = arity->second;
    // Too few operands are refused for every command, too many only for an exact count: "list a b"
    // fails as 2 is not 1, while create accepts five.
    if (parsed.operands.size() < count || (!orMore && parsed.operands.size() != count)) {
        throw UsageError(parsed.command + " takes " + (orMore ? "at least " : "") + std::to_string(count) +
                         " operands");
    }
    return parsed;
}

} // namespace kestro::bench
