/*
 * Answers who is signed in through a replaceable source. Each call picks the source anew, so an
 * installed one takes effect at once, and the default looks up the cloud project on every use.
 */
#include "core/signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"

namespace qh {

namespace {

using platform::cloud::CloudProject;
using platform::cloud::CloudUser;

class ProjectSource final : public SignedInUser::Source {
public:
    std::optional<CloudUser> currentUser() const override {
        CloudProject *project = CloudProject::instance();
        if (!project) return std::nullopt;
        return project->auth().currentUser();
    }
    QCoro::Task<> reload() override {
        CloudProject *project = CloudProject::instance();
        // Reading without a project yields no user, but a reload cannot be carried out, so its
        // awaiter gets an exception.
        if (!project) throw std::runtime_error("no cloud project is open");
        co_await project->auth().reload();
    }
};

ProjectSource g_projectSource;
// Not owned: an installed source must outlive its use, or be removed with setSource(nullptr)
// first.
SignedInUser::Source *g_source = nullptr;

SignedInUser::Source &source() { return g_source ? *g_source : g_projectSource; }

} // namespace

std::optional<CloudUser> SignedInUser::current() { return source().currentUser(); }

QString SignedInUser::uid() {
    const auto user = current();
    return user ? user->uid : QString();
}

QCoro::Task<> SignedInUser::reload() { return source().reload(); }

void SignedInUser::setSource(Source *s) { g_source = s; }

} // namespace qh
