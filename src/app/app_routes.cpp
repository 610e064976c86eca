#include "app/app_routes.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"

#include "app/splash_controller.h"
#include "shell/desktop_entry.h"
#include "shell/shell_controller.h"
#include "features/auth/auth_controller.h"
#include "features/avatar_chat/schat_screen.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/registry/page.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::Page;
using platform::Route;

namespace {

// The story screen of a character or scene; a push may name the thread to resume and ask
// for a new one ({"conversationId", "fresh"}).
Route story(const char *pattern, const char *kind) {
    return Route{.pattern = QString::fromLatin1(pattern),
                 .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/story/StoryScreen.qml")),
                 .properties = [kind](const Page &page) {
                     const QVariantMap args = page.arguments.toMap();
                     return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                                        {QStringLiteral("storyId"), page.params.value(QStringLiteral("id")).toString()},
                                        {QStringLiteral("conversationId"), args.value(QStringLiteral("conversationId")).toString()},
                                        {QStringLiteral("fresh"), args.value(QStringLiteral("fresh")).toBool()}};
                 }};
}

// A sign-in or onboarding screen whose root takes the registry's controller of type T; one
// that comes into being for the screen belongs to the screen's scope and goes with it.
template <class T>
std::shared_ptr<T> screenController() {
    return platform::Registry::instance().obtain<T>();
}

// The first-time flow's controller outlives each of its screens.
template <>
std::shared_ptr<FirstTimeFlowController> screenController<FirstTimeFlowController>() {
    return FirstTimeFlowController::ensureRegistered();
}

template <class T>
Route controlledScreen(const char *pattern, const char *qml) {
    return Route{.pattern = QString::fromLatin1(pattern),
                 .source = QUrl(QStringLiteral("qrc:/Quarnhold/") + QLatin1String(qml)),
                 .properties = [](const Page &) {
                     return QVariantMap{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(screenController<T>().get())}};
                 }};
}

// A page of the phone layout's side menu that the workspace has a section for.
Route workspaceSection(const char *pattern, ZqDest dest) {
    return Route{.pattern = QString::fromLatin1(pattern),
                 .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml")),
                 .binding = [dest](platform::Registry &) {
                     DesktopEntry::homeScreenOrNull();
                     DesktopShellController::to().go(dest);
                 }};
}

Route questionScreen(const char *pattern, int step) {
    return Route{.pattern = QString::fromLatin1(pattern),
                 .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/onboarding/screens/OnboardingQuestionScreen.qml")),
                 .properties = [step](const Page &) { return QVariantMap{{QStringLiteral("questionStep"), step}}; }};
}

} // namespace

QList<Route> AppRoutes::getPages() {
    return {
        Route{.pattern = QString::fromLatin1(Splash),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/app/splash/SplashView.qml")),
              .binding = [](platform::Registry &registry) { registry.put(std::make_shared<SplashController>()); }},
        // The journal home: on the desktop, the workspace on its journal page.
        Route{.pattern = QStringLiteral("/home"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml")),
              .binding = [](platform::Registry &) {
                  DesktopEntry::homeScreenOrNull();
                  DesktopShellController::to().go(ZqDest::journal);
              }},
        // The avatar chat: opened with its conversation by notification taps.
        Route{.pattern = QStringLiteral("/chat"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/avatar_chat/SchatScreen.qml")),
              .properties = [](const Page &page) { return SchatScreen::fromArguments(page.arguments).toProperties(); }},
        // Scenes from the journal: the form, its history and the hand-off to the studio.
        Route{.pattern = QStringLiteral("/video-studio"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/scheduler/CreateVideoFromJournalScreen.qml")),
              .properties = [](const Page &page) { return QVariantMap{{QStringLiteral("arguments"), page.arguments}}; }},
        // Videos are edited in the web studio; whatever the caller passes, the launcher shows.
        Route{.pattern = QStringLiteral("/video-studio-editor"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/studio/VideoStudioScreen.qml"))},
        // The song form as a page of its own; a start opens the library.
        Route{.pattern = QStringLiteral("/music-studio"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/music/MusicStudioScreen.qml")),
              .properties = [](const Page &page) { return QVariantMap{{QStringLiteral("arguments"), page.arguments}}; }},
        // The library: on the desktop, the workspace on its music page; a song the arguments
        // name (a notification's) plays.
        Route{.pattern = QStringLiteral("/music-library"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml")),
              .properties =
                  [](const Page &page) {
                      platform::fireAndForget(MusicLibraryController::getOrCreate().handleNavigationArguments(page.arguments),
                                              QStringLiteral("[music_library] link"));
                      return QVariantMap();
                  },
              .binding =
                  [](platform::Registry &) {
                      DesktopEntry::homeScreenOrNull();
                      DesktopShellController::to().go(ZqDest::music);
                  }},
        // The phone-layout dashboard ("Explore"): a link's payload (a drawer to show, a song to
        // play) is handled by the screen after its first frame.
        Route{.pattern = QStringLiteral("/dashboard"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/dashboard/DashboardScreen.qml")),
              .properties = [](const Page &page) {
                  return QVariantMap{{QStringLiteral("arguments"), page.arguments.toMap()}};
              }},
        Route{.pattern = QStringLiteral("/meditation"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/meditation/MeditationScreen.qml"))},
        // The recordings library; the screen holds its controller (RecordingsBinding).
        Route{.pattern = QStringLiteral("/recordings"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/recordings/RecordingsScreen.qml"))},
        Route{.pattern = QStringLiteral("/map"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/map/screen/MapScreen.qml"))},
        story("/character/:id", "character"),
        story("/scenario/:id", "scenario"),
    };
}

QList<Route> AppRoutes::screenPages() {
    return {
        Route{.pattern = QString::fromLatin1(WelcomeLogin),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/auth/screens/WelcomeLoginScreen.qml")),
              .properties = [](const Page &) {
                  return QVariantMap{
                      {QStringLiteral("controller"),
                       QVariant::fromValue<QObject *>(platform::Registry::instance().obtain<AuthController>().get())},
                      {QStringLiteral("tagline"), SignInRoutes::translate(QStringLiteral("auth_tagline"))}};
              }},
        controlledScreen<OnboardingController>(Onboarding, "features/onboarding/screens/OnboardingView.qml"),
        controlledScreen<FirstTimeFlowController>(FirstTimeUserFlow, "features/onboarding/screens/AvatarNameScreen.qml"),
        controlledScreen<FirstTimeFlowController>(SignInRoutes::AvatarDescription,
                                                  "features/onboarding/screens/AvatarDescriptionScreen.qml"),
        questionScreen(SignInRoutes::Question3, 3),
        questionScreen(SignInRoutes::Question4, 4),
        questionScreen(SignInRoutes::Question5, 5),
        Route{.pattern = QString::fromLatin1(SignInRoutes::OnboardingPermissions),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/onboarding/screens/OnboardingPermissionsScreen.qml"))},
        Route{.pattern = QString::fromLatin1(AvatarConfirmation),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/onboarding/screens/AvatarConfirmationScreen.qml"))},
        controlledScreen<AuthController>(SignInRoutes::PhoneNumber, "features/auth/screens/PhoneNumberEnterScreen.qml"),
        controlledScreen<AuthController>(SignInRoutes::EmailLogin, "features/auth/screens/LoginView.qml"),
        controlledScreen<AuthController>(SignInRoutes::ForgotPassword, "features/auth/screens/ForgotPasswordView.qml"),
        controlledScreen<AuthController>(SignInRoutes::CreateAccount, "features/auth/screens/CreateAccountView.qml"),
        Route{.pattern = QString::fromLatin1(SignInRoutes::PhoneOtp),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/auth/screens/PhoneOTPScreen.qml")),
              .properties = [](const Page &) {
                  const auto controller = platform::Registry::instance().obtain<AuthController>();
                  return QVariantMap{{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller.get())},
                                     {QStringLiteral("verificationId"), controller->verificationId()},
                                     {QStringLiteral("phoneNumber"), controller->phoneNumber()}};
              }},
        // An agent-made video, full screen; the card's arguments become the page's inputs.
        // A recording segment's transcript, pushed as its own screen: arguments {controller, recordingId, segmentId, title}.
        Route{.pattern = QStringLiteral("/transcript-editor"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/recordings/TranscriptEditorScreen.qml")),
              .properties = [](const Page &page) { return page.arguments.toMap(); }},
        Route{.pattern = QStringLiteral("/agent-video-player"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/agent_chat/turn/media/FullScreenVideoPlayer.qml")),
              .properties = [](const Page &page) { return page.arguments.toMap(); }},
        // One feed post with its replies: arguments {postId}, or a link's {entry} (its id names the post).
        Route{.pattern = QStringLiteral("/feed-post"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/journal/feed/JournalEntryDetailView.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  const QVariantMap entry = args.value(QStringLiteral("entry")).toMap();
                  QString id = args.value(QStringLiteral("postId")).toString();
                  if (id.isEmpty()) id = entry.value(QStringLiteral("id")).toString();
                  return QVariantMap{{QStringLiteral("postId"), id}, {QStringLiteral("post"), entry}};
              }},
        // A public profile: arguments {avatarId, userId}, both optional (neither: one's own).
        Route{.pattern = QStringLiteral("/profile"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/profile/ProfileScreen.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  return QVariantMap{{QStringLiteral("avatarId"), args.value(QStringLiteral("avatarId")).toString()},
                                     {QStringLiteral("userId"), args.value(QStringLiteral("userId")).toString()}};
              }},
        // The reels feed on a list set beforehand in the repository: arguments {initialIndex,
        // standalonePlayer}. A bare player's back arrow closes this page.
        Route{.pattern = QStringLiteral("/reels-feed"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/reels/ReelsFeedScreen.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  return QVariantMap{{QStringLiteral("initialIndex"), args.value(QStringLiteral("initialIndex")).toInt()},
                                     {QStringLiteral("standalonePlayer"), args.value(QStringLiteral("standalonePlayer")).toBool()},
                                     {QStringLiteral("backClosesPage"), true}};
              }},
        // A feed post's video full screen: arguments {post (or a link's entry), handOff, seekPositionMs}.
        Route{.pattern = QStringLiteral("/feed-video-player"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/reels/FeedVideoPlayerScreen.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  const QVariant post = args.contains(QStringLiteral("post")) ? args.value(QStringLiteral("post")) : args.value(QStringLiteral("entry"));
                  return QVariantMap{{QStringLiteral("post"), post.toMap()},
                                     {QStringLiteral("handOff"), args.value(QStringLiteral("handOff"))},
                                     {QStringLiteral("seekPositionMs"), args.value(QStringLiteral("seekPositionMs"), -1.0).toDouble()}};
              }},
        // The chat about one analysis: arguments {chat: [{content, role}], title, context}, read by
        // the detail chat controller the page looks up.
        Route{.pattern = QStringLiteral("/analysis-chat"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/onboarding/screens/AnalysisChatPage.qml"))},
        // The phone-layout reading of one entry: arguments {entryId, tour}.
        Route{.pattern = QStringLiteral("/journal-entry"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/journal/HostedDetailAnalysis.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  return QVariantMap{{QStringLiteral("entryId"), args.value(QStringLiteral("entryId")).toString()},
                                     {QStringLiteral("tour"), args.value(QStringLiteral("tour")).toBool()}};
              }},
        // The phone-layout journal screen: arguments {initialTab, focusComposerOnOpen}, both optional.
        Route{.pattern = QStringLiteral("/journal"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/journal/HostedJournalView.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  QVariantMap out{{QStringLiteral("focusComposerOnOpen"), args.value(QStringLiteral("focusComposerOnOpen")).toBool()}};
                  if (args.contains(QStringLiteral("initialTab"))) out.insert(QStringLiteral("initialTab"), args.value(QStringLiteral("initialTab")));
                  return out;
              }},
        // The journal screen's side menu: sections of the workspace.
        workspaceSection("/messages", ZqDest::messages),
        workspaceSection("/today", ZqDest::reminders),
        workspaceSection("/notification-history", ZqDest::notifications),
        workspaceSection("/scheduled-posts", ZqDest::scheduler),
        workspaceSection("/post-analytics", ZqDest::analytics),
        workspaceSection("/settings", ZqDest::settings),
        // The phone bar's Videos tab.
        workspaceSection("/videos", ZqDest::videos),
        // The videos made for the person, opened without arguments from the main pages' menus.
        Route{.pattern = QStringLiteral("/video-reviews"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/settings/VideoReviewsScreen.qml")),
              .properties = [](const Page &) { return QVariantMap{{QStringLiteral("routed"), true}}; }},
        // How the product judges the person, opened by a notification about their standing.
        Route{.pattern = QStringLiteral("/your-standing"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/settings/YourStandingScreen.qml")),
              .properties = [](const Page &) { return QVariantMap{{QStringLiteral("routed"), true}}; }},
        Route{.pattern = QStringLiteral("/connections"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/agent_chat/settings/ConnectionsScreen.qml"))},
        // The post creator: a thread of posts, composed, rewritten and published.
        Route{.pattern = QStringLiteral("/post-creator"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/post_creator/JournalPostCreatorScreen.qml"))},
        // The characters and scenes library, on the tab the caller names (0 characters, 1 scenes),
        // with its create menu up when "openCreate" is set.
        Route{.pattern = QStringLiteral("/characters-scenarios"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/characters/CharactersScenariosLibraryView.qml")),
              .properties = [](const Page &page) {
                  const QVariantMap args = page.arguments.toMap();
                  return QVariantMap{{QStringLiteral("initialTab"), args.value(QStringLiteral("initialTab"), 0).toInt()},
                                     {QStringLiteral("openCreate"), args.value(QStringLiteral("openCreate"), false).toBool()}};
              }},
        // The home hub of characters and scenes (the phone layout's home; the desktop keeps "/home"
        // for its workspace): arguments {showNewScenarioShowcase, isFirstTimeLoginFlow,
        // openCharacterDrawer + character, openScenarioDrawer + scenario}, all optional.
        Route{.pattern = QStringLiteral("/chat-home"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/characters/ChatPageWidgets.qml")),
              .properties = [](const Page &page) { return QVariantMap{{QStringLiteral("arguments"), page.arguments.toMap()}}; }},
        Route{.pattern = QStringLiteral("/life-model"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/agent_chat/settings/LifeModelScreen.qml"))},
        // The person's avatars, and one avatar's editor (opened with its controller).
        Route{.pattern = QStringLiteral("/avatars"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/settings/account/AvatarsView.qml"))},
        Route{.pattern = QStringLiteral("/avatar-detail"),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/settings/account/AvatarDetailScreen.qml")),
              .properties = [](const Page &page) {
                  return QVariantMap{{QStringLiteral("controller"), page.arguments.toMap().value(QStringLiteral("controller"))}};
              }},
        Route{.pattern = DesktopEntry::homeScreenOrNull(),
              .source = QUrl(QStringLiteral("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml"))},
    };
}

QList<Route> AppRoutes::allPages() { return getPages() + screenPages(); }

} // namespace qh
