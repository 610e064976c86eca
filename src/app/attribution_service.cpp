/*
 * Reports the user id, sign-ups and app opens to the cloud project's app-events and analytics
 * ends. One process-wide instance borrows both from the project in initialize(), which has to
 * succeed first: until then the reporting calls return at once, and what they were given is
 * dropped, not queued. Standard exceptions are logged and go no further, so a failed report
 * doesn't fail its caller.
 */
#include "app/attribution_service.h"

#include <QDebug>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/services/analytics.h"
#include "platform/cloud/services/app_events.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
QString what(const std::exception &e) { return QString::fromUtf8(e.what()); }
} // namespace

AttributionService &AttributionService::instance() { return platform::processInstance<AttributionService>(); }

bool AttributionService::isInitialized() { return instance()._initialized; }

QCoro::Task<> AttributionService::initialize() {
    // A repeated call does nothing after a success, but tries again after a failure, since the
    // flag is then still false.
    if (_initialized) co_return;
    try {
        auto *project = platform::cloud::CloudProject::instance();
        // Thrown so that a missing project takes the same logged, non-fatal path as a failing SDK
        // call.
        if (!project) throw std::runtime_error("the cloud project is not open");
        _fbEvents = &project->appEvents();
        _firebaseAnalytics = &project->analytics();
        // Automatic logging on, then advertiser tracking off with id collection on: the
        // app-events end takes both through its initialisation.
        _fbEvents->initialize();
        _firebaseAnalytics->setAnalyticsCollectionEnabled(true);
        // Set last, because the other methods use both pointers on the strength of this flag
        // alone.
        _initialized = true;
        qDebug().noquote() << "✅ [Attribution] SDKs initialized (Facebook App Events + Firebase Analytics)";
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ [Attribution] SDK init error (non-fatal): " + what(e);
    }
    co_return;
}

QCoro::Task<> AttributionService::setUserId(QString uid) {
    if (!_initialized) co_return;
    try {
        _firebaseAnalytics->setUserId(uid);
        // The app-events end gets only the event name; the id itself goes to analytics alone.
        _fbEvents->logEvent(QStringLiteral("setUserID"));
        qDebug().noquote() << "🔑 [Attribution] User ID set: " + uid.left(8) + "...";
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ [Attribution] setUserId error: " + what(e);
    }
}

QCoro::Task<> AttributionService::logSignUp(QString method) {
    if (!_initialized) co_return;
    try {
        // `method` isn't passed on here, only to analytics below. If this call throws, the
        // analytics event is skipped.
        _fbEvents->logEvent(QStringLiteral("fb_mobile_complete_registration"));
        _firebaseAnalytics->logSignUp(method);
        qDebug().noquote() << "📊 [Attribution] sign_up fired (method=" + method + ")";
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ [Attribution] logSignUp error: " + what(e);
    }
}

QCoro::Task<> AttributionService::logAppOpen() {
    if (!_initialized) co_return;
    try {
        _firebaseAnalytics->logAppOpen();
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ [Attribution] logAppOpen error: " + what(e);
    }
}

} // namespace qh
