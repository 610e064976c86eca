#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <qcorotask.h>

namespace qh {

// The application's start-up (`main`): brings the services up in a fixed order, decides
// whether a returning person skips the splash, and starts the root view last.
//
// Each step is awaited (the next starts when it has completed; a failure ends the start),
// started (not waited for; its failure is logged), or guarded (awaited; a failure is logged
// and the start goes on). The steps call the neighbouring services; tests replace a step's
// work by name to watch the order or to make it fail.
class StartupSequence : public QObject {
    Q_OBJECT
public:
    enum class Mode { Awaited, Started, Guarded };

    struct Step {
        QString name;
        Mode mode = Mode::Awaited;
        std::function<QCoro::Task<>()> work;
        // Guarded and started steps: the debug line's prefix before the error; empty = silent.
        QString failurePrefix = {};
        // Skipped when it answers false (checked when the step's turn comes).
        std::function<bool()> when = {};
    };

    // Which diagnostic self-test the value of QUARNHOLD_SCREENSHARE_SELFTEST asks for.
    enum class SelfTest { None, ScreenShare, Mesh, Loopback };
    static SelfTest selfTestFor(const QString &value);

    // rootView: step 33, starting the root view.
    explicit StartupSequence(std::function<void()> rootView, QObject *parent = nullptr);

    QList<Step> &steps() { return _steps; }
    Step *step(const QString &name);

    // main: runs the steps once; completes when the root view has been started. A failing
    // awaited step ends it with that step's error.
    QCoro::Task<> run();
    bool rootViewStarted() const { return _rootViewStarted; }

    // The media session, prepared once per process: every call shares the first one's
    // completion, which always succeeds.
    static QCoro::Task<> initMediaSession();
    // What preparing the media session awaits (the player service's onInit).
    static void setMediaSessionWorkForTesting(std::function<QCoro::Task<>()> work);

    // Step 29: a signed-in person with "onboardingComplete" true and "app_initialized" set
    // skips the splash.
    static QCoro::Task<> returningPersonFastPath();
    // Step 14: the cloud database cache ceiling, noted in the start-up log.
    static void boundCloudCache();

private:
    static QCoro::Task<> _initMediaSession();
    QCoro::Task<> runStep(const Step &step);
    void buildSteps();

    std::function<void()> _rootView;
    QList<Step> _steps;
    bool _ran = false;
    bool _rootViewStarted = false;
};

} // namespace qh
