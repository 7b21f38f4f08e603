/*
 * Checks the window policy with real widgets and a recording target in place of the platform. The
 * target writes into a log shared with the fixture, where the tests read the current policy, the
 * list of changes and the number of activations. Tests that follow window events call started()
 * first, while the others call update() or counts() directly.
 */
#include <memory>
#include <vector>

#include <QDialog>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "App/Dock/DockPresence.h"
#include "KestroSupport/Log.h"

namespace kestro {
namespace {

// Records what the presence asks of the platform.
struct PolicyLog {
    ActivationPolicy policy = ActivationPolicy::accessory;
    std::vector<ActivationPolicy> changes;
    int activations = 0;
};

// The presence owns its target through a unique_ptr, so the log is shared to stay readable from
// the fixture.
class RecordingPolicy : public ActivationPolicyTarget {
public:
    explicit RecordingPolicy(std::shared_ptr<PolicyLog> log) : log_(std::move(log)) {}
    ActivationPolicy activationPolicy() const override { return log_->policy; }
    void setActivationPolicy(ActivationPolicy policy) override {
        log_->policy = policy;
        log_->changes.push_back(policy);
    }
    void activate() override { ++log_->activations; }

private:
    std::shared_ptr<PolicyLog> log_;
};

class DockPresenceTest : public ::testing::Test {
protected:
    DockPresence &started() {
        presence.start();
        return presence;
    }
    // Runs the event loop while waiting, for up to 60 seconds, because the update after a hide or
    // close comes from a zero timer.
    bool waitForPolicy(ActivationPolicy wanted) {
        return QTest::qWaitFor([&] { return policy->policy == wanted; }, 60000);
    }

    // Must be declared before `presence`, whose initialiser passes it to the target.
    std::shared_ptr<PolicyLog> policy = std::make_shared<PolicyLog>();
    DockPresence presence{std::make_unique<RecordingPolicy>(policy)};
    ScopedLogCapture log;
};

TEST_F(DockPresenceTest, FollowsTheLastVisibleWindowAndLogsEachChange) {
    started();
    EXPECT_TRUE(policy->changes.empty()) << "no window at start: the accessory policy stays, unlogged";

    QWidget first;
    QWidget second;
    first.show();
    ASSERT_TRUE(waitForPolicy(ActivationPolicy::regular));
    EXPECT_EQ(policy->activations, 1);
    EXPECT_TRUE(log.sink().contains("Activation policy: regular (QWidget)"));

    second.show();
    first.close();
    QCoreApplication::processEvents(); // runs the update that follows the close
    EXPECT_EQ(policy->policy, ActivationPolicy::regular) << "the second window keeps the program regular";

    second.close();
    ASSERT_TRUE(waitForPolicy(ActivationPolicy::accessory));
    EXPECT_TRUE(log.sink().contains("Activation policy: accessory (no window)"));
    // Exactly two entries: showing the second window and closing the first added none.
    EXPECT_EQ(policy->changes, (std::vector{ActivationPolicy::regular, ActivationPolicy::accessory}));
}

TEST_F(DockPresenceTest, OnlyTitledNormalWindowsCount) {
    QWidget parent;
    parent.show();
    struct Case {
        const char *name;
        std::unique_ptr<QWidget> window;
        bool counts;
    };
    // Declared after `parent` so that it is destroyed first: the sheet is also a child of
    // `parent`, which would otherwise delete it a second time.
    std::vector<Case> cases;
    cases.push_back({"plain window", std::make_unique<QWidget>(), true});
    cases.push_back({"dialog", std::make_unique<QDialog>(), true});
    cases.push_back({"tool panel", std::make_unique<QWidget>(nullptr, Qt::Tool), false});
    cases.push_back({"frameless", std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint), false});
    // A sheet needs three things at once: a QDialog, a parent and window modality. The plain
    // dialog above has just the first and counts.
    auto sheet = std::make_unique<QDialog>(&parent);
    sheet->setWindowModality(Qt::WindowModal);
    cases.push_back({"sheet", std::move(sheet), false});
    cases.push_back({"never shown", std::make_unique<QWidget>(), false});
    for (auto &[name, window, counts] : cases) {
        SCOPED_TRACE(name);
        if (std::string_view(name) != "never shown") {
            window->show();
        }
        EXPECT_EQ(DockPresence::counts(*window), counts);
    }

    QWidget minimised;
    minimised.showMinimized();
    EXPECT_FALSE(DockPresence::counts(minimised));
}

TEST_F(DockPresenceTest, ExcludedWindowIsLeftOutOfTheCount) {
    QWidget window;
    window.show();
    // The presence was never started, so showing the window changed nothing. Leaving it out yields
    // accessory, which is already the policy, and no change is recorded.
    presence.update(&window);
    EXPECT_TRUE(policy->changes.empty());
    presence.update();
    EXPECT_EQ(policy->policy, ActivationPolicy::regular);
    window.hide();
}

} // namespace
} // namespace kestro
