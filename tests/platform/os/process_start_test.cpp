/*
 * Runs startProcess once on a path that does not exist and once on a real program, and checks that
 * its result tells the two apart.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include "clock_support.h"
#include "platform/os/process_start.h"
#include "run_task.h"

using namespace qh::platform;
using namespace std::chrono_literals;

// The clock never moves here: only the outcome of the start itself can end the wait.
TEST(ProcessStart, AnswersAtOnceWhetherTheProgramRuns) {
    struct Case {
        QString program;
        bool runs;
    };
    for (const Case &c : {Case{QStringLiteral("/nonexistent/quarnhold-no-such-program"), false},
                          Case{QStringLiteral("true"), true}}) {
        SCOPED_TRACE(c.program.toStdString());
        ScopedManualClock clock;
        QProcess process;
        // The limit of 24 hours is measured on a clock that stands still, so it cannot produce the
        // answer.
        const bool runs = qh::test::runTask(startProcess(process, c.program, {}, 24h));
        EXPECT_EQ(runs, c.runs);
        if (!c.runs) EXPECT_EQ(process.error(), QProcess::FailedToStart);
        // Lets a started program finish before its QProcess is destroyed, which would otherwise
        // kill it.
        process.waitForFinished(5000);
    }
}
