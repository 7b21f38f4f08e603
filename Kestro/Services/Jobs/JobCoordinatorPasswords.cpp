// Saved passwords first, then at most three prompts in one run. A password travels only inside the job's work and
// the vault: it is never logged, never shown and never put on a command line.
#include <memory>
#include <utility>

#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/PasswordTrial.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroSupport/Date.h"
#include "Services/Jobs/JobCoordinator.h"

namespace kestro {
namespace {

template <typename Case> bool isCase(const JobQueue::Result &result) {
    const auto *error = result.error();
    return error != nullptr && std::holds_alternative<Case>(error->payload());
}

} // namespace

QCoro::Task<std::optional<PasswordAnswer>> JobCoordinator::askPassword(std::string archiveName,
                                                                       PasswordPromptReason reason,
                                                                       PasswordPromptAction action, Window window) {
    if (!passwordPrompt) {
        co_return std::nullopt;
    }
    auto hook = passwordPrompt(std::move(archiveName), reason, action, window);
    co_return co_await hook;
}

QCoro::Task<std::vector<PasswordVaultStore::Candidate>> JobCoordinator::vaultCandidates() {
    if (!vault_ || !vaultAutoTry || !vaultAutoTry()) {
        co_return {};
    }
    auto reading = vault_->candidates();
    co_return co_await reading;
}

QCoro::Task<std::optional<JobCoordinator::VaultHit>>
JobCoordinator::tryVault(ArchiveSource source, std::optional<NameEncoding> encodingOverride,
                         std::vector<NameEncoding> candidates) {
    auto reading = vaultCandidates();
    auto saved = co_await reading;
    for (auto &candidate : saved) {
        // Each saved password is one unrecorded job of its own, waiting for admission like any other job: a password
        // that fails is no failure of the user's.
        const Uuid id = Uuid::random();
        queue_.submit(id, source.fileName(), makeTrialWork(source, candidate.password, encodingOverride, candidates));
        const auto result = co_await queue_.result(id);
        if (const auto *outcome = result.outcome(); outcome != nullptr && outcome->listing() != nullptr) {
            co_return VaultHit{candidate.id, std::move(candidate.password), outcome->sharedListing()};
        }
    }
    co_return std::nullopt;
}

void JobCoordinator::remember(const std::optional<PasswordAnswer> &answer, const std::string &archiveName) {
    if (!answer || !answer->remember || !vault_) {
        return;
    }
    // The keyring may wait on an unlock prompt: the windows and the flow go on meanwhile. The save holds the
    // program open as a flow does, from now on: a quit when done would find the secret kept and the entry not.
    spawnOnMain([open = std::make_shared<const OpenFlow>(*this), vault = vault_, toast = toast_,
                 password = answer->password, archiveName]() -> QCoro::Task<> {
        if (!vault) {
            co_return;
        }
        auto saving = vault->addInBackground(password, archiveName);
        const PasswordVaultStore::Saved saved = co_await saving;
        // The job itself succeeded; only the saving failed, and the user who asked for it must know.
        if (saved.failure && toast) {
            toast->show(QString::fromStdString(PasswordVaultStore::saveFailureText(*saved.failure)),
                        QStringLiteral("exclamationmark.triangle"), true);
        }
    });
}

JobQueue::Work JobCoordinator::makeListWork(ArchiveSource source, std::optional<std::string> password,
                                            std::optional<NameEncoding> encodingOverride,
                                            std::vector<NameEncoding> candidates) {
    return [source = std::move(source), password = std::move(password), encodingOverride,
            candidates = std::move(candidates)] {
        return JobOutcome::listed(
            ListOperation::run(source, password, encodingOverride, candidates, SevenZipDriver::shared()));
    };
}

JobQueue::Work JobCoordinator::makeTrialWork(ArchiveSource source, std::string password,
                                             std::optional<NameEncoding> encodingOverride,
                                             std::vector<NameEncoding> candidates) {
    return [source = std::move(source), password = std::move(password), encodingOverride,
            candidates = std::move(candidates)] {
        auto &sevenZip = SevenZipDriver::shared();
        auto listing = ListOperation::run(source, password, encodingOverride, candidates, sevenZip);
        PasswordTrial::run(listing, password, sevenZip);
        return JobOutcome::listed(std::move(listing));
    };
}

QCoro::Task<JobCoordinator::PasswordRun> JobCoordinator::runPasswordLoop(PasswordLoop loop, PasswordAttempt attempt) {
    std::optional<std::string> password = loop.password;
    std::optional<PasswordAnswer> lastAnswer;
    bool vaultTried = !loop.triesVault;
    // A saved password that the job refuses after all is no password the user typed: never called "not correct".
    bool passwordSaved = false;
    int attemptsLeft = passwordAttemptsPerRun;
    while (true) {
        auto result = co_await attempt(password);
        if (loop.stop.stop_requested()) {
            co_return PasswordRun{std::nullopt, std::move(password), std::nullopt, std::nullopt};
        }
        const bool savedOneRefused = passwordSaved && isCase<ArchiveError::WrongPassword>(result);
        if (isCase<ArchiveError::PasswordRequired>(result) || savedOneRefused) {
            if (!vaultTried) {
                vaultTried = true;
                auto hit = co_await tryVault(loop.source, loop.encodingOverride, loop.candidates);
                if (loop.stop.stop_requested()) {
                    co_return PasswordRun{std::nullopt, std::move(password), std::nullopt, std::nullopt};
                }
                if (hit) {
                    if (vault_) {
                        vault_->markUsed(hit->id, now());
                    }
                    if (!loop.acceptVaultHit || loop.acceptVaultHit(*hit)) {
                        auto hitPassword = hit->password;
                        co_return PasswordRun{std::nullopt, std::move(hitPassword), std::move(hit), std::nullopt};
                    }
                    password = hit->password;
                    passwordSaved = true;
                    continue;
                }
            }
            int saved = 0;
            if (loop.triesVault) {
                auto reading = vaultCandidates();
                saved = static_cast<int>((co_await reading).size());
            }
            const auto reason = saved > 0 ? PasswordPromptReason::vaultFailed(saved) : PasswordPromptReason::required();
            auto answer = co_await askPassword(loop.archiveName, reason, loop.action, loop.window);
            if (!answer) {
                co_return PasswordRun{std::nullopt, std::move(password), std::nullopt, std::nullopt};
            }
            password = answer->password;
            lastAnswer = std::move(answer);
            vaultTried = true;
            passwordSaved = false;
            continue;
        }
        if (isCase<ArchiveError::WrongPassword>(result) && attemptsLeft >= 2) {
            const bool remember = lastAnswer && lastAnswer->remember;
            auto answer = co_await askPassword(
                loop.archiveName, PasswordPromptReason::wrong(attemptsLeft - 1, remember), loop.action, loop.window);
            if (!answer) {
                co_return PasswordRun{std::nullopt, std::move(password), std::nullopt, std::nullopt};
            }
            --attemptsLeft;
            password = answer->password;
            lastAnswer = std::move(answer);
            continue;
        }
        co_return PasswordRun{std::move(result), std::move(password), std::nullopt, std::move(lastAnswer)};
    }
}

} // namespace kestro
