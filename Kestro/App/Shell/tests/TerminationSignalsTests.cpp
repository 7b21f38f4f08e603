#include <csignal>
#include <cstdlib>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "App/Shell/TerminationSignals.h"

using namespace kestro;

// Each case ends or signals its own process, so each runs in a child of its own.
class TerminationSignalsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TerminationSignalsTest, ASignalBecomesOneCallOnTheMainThreadAndTheProcessGoesOn) {
    const auto caughtAndCalled = [] {
        int calls = 0;
        TerminationSignals termination([&calls] { ++calls; });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        const bool called = QTest::qWaitFor([&calls] { return calls > 0; }, 30000);
        QCoreApplication::processEvents();
        ::_exit(called && calls == 1 ? 0 : 1);
    };
    EXPECT_EXIT(caughtAndCalled(), ::testing::ExitedWithCode(0), "");
}

// A start that owns nothing hands its request over: a quit request ends it, also one caught before it knew.
TEST_F(TerminationSignalsTest, EndingAtOnceActsOnASignalThatCameBefore) {
    const auto caughtThenEnded = [] {
        TerminationSignals termination([] { ::_exit(1); });
        std::raise(SIGTERM);
        termination.endAtOnce();
        ::_exit(2);
    };
    EXPECT_EXIT(caughtThenEnded(), ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(TerminationSignalsTest, EndingAtOnceAndDeferringAgainCatchesTheNextSignal) {
    const auto deferredAgain = [] {
        bool called = false;
        TerminationSignals termination([&called] { called = true; });
        termination.endAtOnce();
        termination.deferToMainThread();
        std::raise(SIGTERM);
        ::_exit(QTest::qWaitFor([&called] { return called; }, 30000) ? 0 : 1);
    };
    EXPECT_EXIT(deferredAgain(), ::testing::ExitedWithCode(0), "");
}
