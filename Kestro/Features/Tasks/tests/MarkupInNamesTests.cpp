/*
 * Checks that markup characters in a record's name or failure reason reach the reader of a tooltip
 * unchanged, going from the history through the task model and the table.
 */
#include <gtest/gtest.h>

#include "FakeTaskActions.h"
#include "Features/Tasks/TaskCenterModel.h"
#include "Features/Tasks/TaskTableModel.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "TaskCenterTestSupport.h"

namespace kestro {
namespace {

using testing::hostileName;

struct TaskMarkupTest : ::testing::Test, testing::TaskHistoryFixture {
    testing::FakeTaskActions actions{tasks};
    TaskCenterModel model{tasks, actions};
    TaskTableModel table{model};
};

TEST_F(TaskMarkupTest, TaskCenterToolTipsShowNameAndReasonAsWritten) {
    const auto failed = add(TaskState::running(), hostileName.toStdString());
    // The failure's reason becomes the status tooltip, so one record covers both columns, and as
    // the only record it is row 0.
    tasks.finish(failed.id, TaskState::failed(hostileName.toStdString()));
    for (const int column : {TaskTableModel::name, TaskTableModel::status}) {
        const QString tip = table.index(0, column).data(Qt::ToolTipRole).toString();
        EXPECT_EQ(testing::visibleText(tip), hostileName) << column;
    }
}

} // namespace
} // namespace kestro
