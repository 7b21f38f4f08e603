/*
 * Supplies made-up content in two ways: the seed functions write into stores handed to them, while
 * the others build and return fresh values without touching a store. Task records are created as
 * queued and then moved to their final state through the store, by id, so each must be added
 * before its state, progress or result is set.
 */
#include "App/Snapshots/SnapshotSamples.h"

#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/L10n.h"
#include "Services/Stores/PasswordVaultStore.h"
#include "Services/Stores/TaskHistoryStore.h"

namespace kestro {
namespace {

// The 64-bit type carries into the products below; 210 * mebibyte is 220,200,960 bytes.
constexpr std::int64_t mebibyte = 1024 * 1024;

// Drawn afresh for every run, so the program carries no password of its own.
std::string samplePassword() {
    // Leaves out l, o, I, O, 0 and 1, which are easily confused when read, and so holds 56
    // characters.
    static constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 10; ++i) {
        // The bound is exclusive, so the index runs from 0 to 55 and stays inside the alphabet.
        password += alphabet[QRandomGenerator::system()->bounded(static_cast<quint32>(alphabet.size()))];
    }
    return password;
}

// Gives each record a new random id, which callers need to keep if they want to change the record
// after adding it.
TaskRecord sampleRecord(TaskKind kind, std::string name, std::int64_t totalBytes, std::optional<Url> destination,
                        Date now) {
    return TaskRecord{.id = Uuid::random(),
                      .kind = kind,
                      .name = std::move(name),
                      .state = TaskState::queued(),
                      .createdAt = now,
                      .totalBytes = totalBytes,
                      .destination = std::move(destination)};
}

nlohmann::json app(std::string slug, std::string nameEn, std::string nameZh, std::string introEn, std::string introZh,
                   int stars, std::string bundleId, std::string download, std::string badgeEn, std::string badgeZh) {
    const std::string homepage = "https://example.com/" + slug;
    return {{"slug", slug},
            {"name_en", nameEn},
            {"name_zh", nameZh},
            {"intro_en", introEn},
            {"intro_zh", introZh},
            {"icon", ""},
            {"homepage_en", homepage},
            {"homepage_zh", homepage},
            {"stars", stars},
            {"bundle_id", bundleId},
            {"download_url", download},
            {"badge_en", badgeEn},
            {"badge_zh", badgeZh}};
}

} // namespace

void SnapshotSamples::seedVault(PasswordVaultStore &vault, Date now) {
    if (!vault.entries().empty()) {
        return;
    }
    // Adding may yield no entry, in which case there is no id to mark and the step is skipped.
    if (const auto first = vault.add(samplePassword(), "photos-2024.zip")) {
        vault.markUsed(first->id, now);
    }
    vault.add(samplePassword(), "backup.7z");
}

void SnapshotSamples::seedTasks(TaskHistoryStore &tasks, Date now) {
    // One existing record is enough to skip the whole set, so a repeated call adds no duplicates.
    if (!tasks.records().empty()) {
        return;
    }
    const auto tmp = Url::fileUrl("/tmp", true);

    const auto extracting = sampleRecord(TaskKind::extract, "photos-2024.zip", 210 * mebibyte, tmp, now);
    tasks.add(extracting);
    tasks.setState(extracting.id, TaskState::running());
    // The two measures differ on purpose-built figures: 45 of 210 MiB is about 21 percent, while
    // 128 of 512 entries is 25 percent.
    tasks.setProgress(extracting.id, JobProgress{.completedBytes = 45 * mebibyte,
                                                 .totalBytes = 210 * mebibyte,
                                                 .completedEntries = 128,
                                                 .totalEntries = 512,
                                                 .currentEntryName = "IMG_0342.HEIC"});

    // Stays queued because no later call changes it, which is why its id is not kept.
    tasks.add(sampleRecord(TaskKind::create, "backup.7z", 1024 * mebibyte, tmp, now));

    const auto tested = sampleRecord(TaskKind::test, "archive.rar", 0, std::nullopt, now);
    tasks.add(tested);
    // The record was added with a total of 0 bytes, so the figures for this test come from the
    // result passed to finish.
    JobResult passed;
    passed.succeededEntries = 12;
    passed.bytesWritten = 3 * mebibyte;
    tasks.finish(tested.id, TaskState::finished(), passed);

    const auto failed = sampleRecord(TaskKind::extract, "movie.part1.rar", 0, std::nullopt, now);
    tasks.add(failed);
    // The state stores finished text, not the error value, so the message is produced here, at
    // seeding time.
    tasks.finish(failed.id, TaskState::failed(ArchiveError::missingVolume({"movie.part3.rar"}).errorDescription()));
}

CPULoadSample SnapshotSamples::cpuLoad(Date now) {
    // Fourteen cores whose loads add up to 6.45, so the program's share of 5.8 cores stays below
    // the total.
    return {.perCore = {0.95, 0.9, 0.85, 0.9, 0.8, 0.7, 0.4, 0.3, 0.2, 0.15, 0.1, 0.05, 0.1, 0.05},
            .appCores = 5.8,
            .timestamp = now};
}

// The figures are fixed but agree with each other: 220.2 MB less 47.2 MB leaves 173 MB, which at
// 18.5 MB per second takes about 9 seconds. Keep them in step when changing one.
ProgressPresenter::Entry SnapshotSamples::progressEntry(Date now) {
    return {.id = Uuid::random(),
            .title = QString::fromStdString(L10n::format("progress.extracting", {std::string("photos-2024.zip")})),
            .progress = {.completedBytes = 47'200'000,
                         .totalBytes = 220'200'000,
                         .completedEntries = 128,
                         .totalEntries = 512,
                         .currentEntryName = "2024/08/IMG_4821.HEIC"},
            .startedAt = now,
            .speedBytesPerSecond = 18'500'000,
            .remaining = 9,
            .note = QString::fromStdString(L10n::string("progress.note.singleStreamZip"))};
}

std::string SnapshotSamples::featuredAppsDocument() {
    // The JSON library turns a braced list into an object only if each element is a pair starting
    // with a string. The outer list qualifies; the two applications are objects already, so their
    // list becomes an array.
    const nlohmann::json document{
        {"ok", true},
        {"apps",
         {app("lumen", "Lumen", "流明", "A calm reader for long articles and books.", "为长文和书籍准备的安静阅读器。",
              5, "com.example.Lumen", "https://example.com/lumen/download", "New", "新"),
          app("sketchbook", "Sketchbook", "速写本", "Quick sketches and notes in one place.", "随手速写与笔记。", 4,
              installedAppBundleId, "", "", "")}}};
    return document.dump();
}

} // namespace kestro
