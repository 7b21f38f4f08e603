#include <string_view>

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

// Whether the run is only of cases of suites named "...AtDoubleDensity", as CTest starts every case alone.
bool runsOnlyDoubleDensityCases(int argc, char **argv) {
    constexpr std::string_view filterOption = "--gtest_filter=";
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with(filterOption)) {
            const std::string_view filter = argument.substr(filterOption.size());
            return filter.find(':') == std::string_view::npos &&
                   filter.find("AtDoubleDensity.") != std::string_view::npos;
        }
    }
    return false;
}

bool onlyListsCases(int argc, char **argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--gtest_list_tests") {
            return true;
        }
    }
    return false;
}

} // namespace

// Stores, timers and widgets need one Qt application object for the whole run. Tests draw offscreen unless told
// otherwise. CTest lists the cases outside the tests' private session, so a run that only lists them starts no
// application, which would read the user's settings and caches. Cases of suites named "...AtDoubleDensity" draw at a
// device pixel ratio of 2, which can only be chosen before the application starts.
int main(int argc, char **argv) {
    if (onlyListsCases(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (runsOnlyDoubleDensityCases(argc, argv)) {
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
