#include "coding_jobs_fixture.h"
#include "services/agent/runs/desktop_agent_service.h"

using namespace qh;
using test::runTask;
using test::waitUntil;

namespace {

// While a coding job runs for the thread, the person's steer goes to the job, even with no
// loop turn running.
class DesktopTurnJobs : public test::CodingJobsTest {};

TEST_F(DesktopTurnJobs, ASteerForTheThreadGoesToItsRunningCodingJob) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    auto service = DesktopAgentService::create();
    service->codingJobs = registry.get();
    service->setConversationId("conv-1");
    EXPECT_FALSE(service->steer("no job yet")) << "an idle loop takes no steer";

    auto job = startJob();
    EXPECT_TRUE(service->steer(" use tabs "));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("turn/steer").size() == 1; }));
    EXPECT_EQ(receivedOf("turn/steer")[0]["params"]["input"][0]["text"], "use tabs");

    service->setConversationId("conv-2");
    EXPECT_FALSE(service->steer("other thread"));
    runTask(registry->stop(job->jobId));
}

} // namespace
