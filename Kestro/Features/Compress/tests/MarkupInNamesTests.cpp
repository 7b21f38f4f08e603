/*
 * Shows a compress sheet for an input whose name comes from hostileFileName and expects the name
 * to appear character for character, not interpreted as markup. The path need not exist, and the
 * folder chooser answers with no folder.
 */
#include <optional>

#include <gtest/gtest.h>

#include "Features/Compress/CompressSheetView.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::hostileFileName;

TEST(MarkupInNames, CompressSheetShowsTheNameAsWritten) {
    CompressSheetModel model({Url::fileUrl("/nonexistent/" + hostileFileName.toStdString())}, AppSettings{},
                             IgnoreRules{}, true);
    testing::Answers<std::optional<CreateOptions>> answers;
    CompressSheetView view(model, answers.finish(),
                           [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileFileName);
}

} // namespace
} // namespace kestro
