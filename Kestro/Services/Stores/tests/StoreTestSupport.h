#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "KestroSupport/InMemoryNotifications.h"
#include "KestroSupport/Url.h"
#include "Services/Stores/ConfigurationPublisher.h"

namespace kestro::testing {

// A private container folder, the fake notification service and the publisher that stores share.
struct StoreEnvironment {
    QTemporaryDir folder;
    Url container = Url::fileUrl(folder.path().toStdString(), true);
    InMemoryNotifications notifications;
    ConfigurationPublisher publisher{notifications};

    std::filesystem::path configPath(const std::string &name) const {
        return std::filesystem::path(folder.path().toStdString()) / "config" / name;
    }

    void writeConfig(const std::string &name, const std::string &text) const {
        std::filesystem::create_directories(configPath(name).parent_path());
        std::ofstream(configPath(name)) << text;
    }

    std::string readConfig(const std::string &name) const {
        std::ifstream stream(configPath(name));
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    std::size_t postCount() const { return notifications.postedNames().size(); }

    // Runs the event loop until any announcement the publisher has pending is posted: a witness publisher's, begun
    // now with the same precise wait, is posted after it.
    static void settle() {
        InMemoryNotifications witnessed;
        ConfigurationPublisher witness{witnessed};
        witness.broadcastChange();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !witnessed.postedNames().empty(); }, 30000))
            << "the witness's announcement never came";
    }
};

} // namespace kestro::testing
