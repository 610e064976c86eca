#include "coding_jobs_fixture.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"

using namespace qh;
using test::runTask;
using test::waitUntil;

namespace {

// Runs a turn that ends at once, so the service's latest conversation is `thread`.
void endTurnIn(DesktopAgentService &service, const QString &thread) {
    service.loop().setModelCall([](InferenceRequest) -> QCoro::Task<InferenceResult> { co_return InferenceResult(); });
    DesktopAgentService::SubmitOptions options;
    options.context = RunContext().withConversationId(thread);
    runTask([](QCoro::AsyncGenerator<DesktopAgentService::EventPtr> events) -> QCoro::Task<> {
        auto it = co_await events.begin();
        while (it != events.end()) co_await ++it;
    }(service.submit(nullptr, QStringLiteral("hi"), std::move(options))));
}

// While a coding job runs for the thread, the person's steer goes to the job, even with no
// loop turn running.
class DesktopTurnJobs : public test::CodingJobsTest {};

TEST_F(DesktopTurnJobs, ASteerForTheThreadGoesToItsRunningCodingJob) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    auto service = DesktopAgentService::create();
    service->codingJobs = registry.get();
    endTurnIn(*service, "conv-1");
    EXPECT_FALSE(service->steer("no job yet")) << "an idle loop takes no steer";

    auto job = startJob();
    EXPECT_TRUE(service->steer(" use tabs "));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("turn/steer").size() == 1; }));
    EXPECT_EQ(receivedOf("turn/steer")[0]["params"]["input"][0]["text"], "use tabs");

    endTurnIn(*service, "conv-2");
    EXPECT_FALSE(service->steer("other thread"));
    runTask(registry->stop(job->jobId));
}

} // namespace
