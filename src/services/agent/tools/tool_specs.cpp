// The one table of the tools the agent may offer the model. A tool is one line here plus its
// builder in a family file (description, schema, route).
#include "services/agent/tools/local_tools.h"

#include <QtGlobal>

#include "services/agent/tools/local_tool_rows.h"
#include "services/device/dispatcher/device_tool_spec.h"

namespace qh::tool_rows {

namespace {

namespace group {
// Rows use these constants rather than bare strings, so a misspelt group fails to compile instead
// of quietly making a new group.
constexpr const char *computer = "computer", *core = "core", *activity = "activity", *social = "social",
                     *make = "make", *video = "video", *library = "library", *stories = "stories", *life = "life",
                     *blocks = "blocks";
} // namespace group

namespace offer {
// Short names for the Offer bits, so that a row can join them: production | coordinator |
// coreListed is 2 | 4 | 8 = 14, and offeredIn then tests one bit of that.
constexpr unsigned always = ToolSpec::kAlwaysOffered, production = ToolSpec::kEditorProduction,
                   coordinator = ToolSpec::kCoordinator, coreListed = ToolSpec::kCoreListed;
} // namespace offer

// One row before it is built. The group and the offer flags are decided here, not in the builder,
// because buildToolSpecs writes them over whatever the builder set.
struct Entry {
    // Only the function's address is stored, so the table itself builds nothing; the specs are
    // made when buildToolSpecs runs.
    ToolSpec (*build)();
    const char *group;
    // A row that leaves this out gets 0, and offeredIn is then false for each set, as with
    // readSpec.
    unsigned offer = 0;
};

// In the order the model is offered them.
const Entry kTable[] = {
    {readSpec, group::computer},
    {editSpec, group::computer},
    {writeSpec, group::computer},
    {globSpec, group::computer},
    {grepSpec, group::computer},
    {listDirSpec, group::computer},
    {fileOpSpec, group::computer},
    {workspaceInfoSpec, group::computer},
    {bashSpec, group::computer},
    {pythonSpec, group::computer},
    {webSearchSpec, group::core, offer::coordinator | offer::coreListed},
    {fetchPageSpec, group::core, offer::coordinator},
    {senseNowSpec, group::life},
    {lifeDaySpec, group::life},
    {recallSpec, group::core},
    {journalSpec, group::life},
    {sessionsSpec, group::core, offer::coreListed},
    {listDevicesSpec, group::core, offer::coreListed},
    {loopsSpec, group::activity, offer::always | offer::coordinator},
    {connectorsSpec, group::life},
    {whatsappSpec, group::life, offer::coordinator},
    {astrologySpec, group::life},
    {manageTasksSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {loadToolsSpec, group::computer},
    {taskSpec, group::core},
    {activityRunSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {publishSpec, group::social, offer::always | offer::production | offer::coordinator},
    {draftPostSpec, group::social, offer::production | offer::coordinator},
    {imageGenerationSpec, group::make, offer::production | offer::coordinator},
    {musicGenerationSpec, group::make},
    {askEditorSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {getRecentPostsSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {syncSocialAnalyticsSpec, group::social},
    {contentIdeasSpec, group::social},
    {storiesSpec, group::stories},
    {storyCreateSpec, group::stories},
    {storyPublishSpec, group::stories},
    {storyUpdateSpec, group::stories},
    {storyRedrawPictureSpec, group::stories},
    {directivesSpec, group::core, offer::coreListed},
    {customizeAvatarSpec, group::core, offer::coreListed},
    {adsManagementSpec, group::social},
    {editorsSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {recallRecentWorkSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {researchBoardSpec, group::core, offer::coreListed},
    {readBoardSpec, group::core, offer::coreListed},
    {playbookSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {videoModelQuoteSpec, group::make, offer::always | offer::coordinator},
    {videoProjectSpec, group::video, offer::coordinator},
    {videoMakeShotsSpec, group::video, offer::coordinator},
    {videoMakeSoundSpec, group::video, offer::coordinator},
    {videoReviewSpec, group::video, offer::coordinator},
    {videoWaitSpec, group::video, offer::coordinator},
    {videoRenderSpec, group::video, offer::coordinator},
    {modelGuideSpec, group::make},
    {searchLibrarySpec, group::library, offer::production | offer::coordinator},
    {getSongLyricsSpec, group::video},
    {requestDecisionSpec, group::core, offer::coreListed},
    {avatarsSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {inspectMediaSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {checkEditorSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {stopEditorSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {codeSpec, group::computer},
    {openEditorSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {closeEditorSpec, group::core},
    {browseSpec, group::computer},
    {listBlocksSpec, group::blocks},
    {saveBlockSpec, group::blocks},
    {renderCompositionSpec, group::video},
    {exportProjectSpec, group::video, offer::production | offer::coordinator},
    {hyperframesAddSpec, group::video},
    {recordAppDemoSpec, group::video},
    {socialPostBrowserSpec, group::social},
    {accountSignInSpec, group::social},
    {linkedinSponsorBrowserSpec, group::social},
    {pluginsSpec, group::computer, offer::coordinator},
    {mcpToolsSpec, group::computer, offer::coordinator},
    {mcpCallSpec, group::computer, offer::coordinator},
    {readSkillSpec, group::core, offer::production | offer::coordinator | offer::coreListed},
    {installFromUrlSpec, group::computer},
    {notifyUserSpec, group::computer, offer::production | offer::coordinator},
    {manageScheduledPostsSpec, group::social},
    {fetchToLibrarySpec, group::library},
    {musicControlSpec, group::computer},
};

// A route reaches a device tool whatever the arguments, so an empty call shows which one.
std::optional<DeviceApproval> approvalOf(const ToolSpec &row) {
    // The route is called while the table is being built, so each builder must set one that copes
    // with missing arguments; an unset std::function would throw here. A route to a device tool
    // must give that tool's tag even for an empty call: if it answered kRefused instead, the row
    // would end up with no approval class.
    const QString tag = row.route(Json::object()).tag;
    // A dispatcher tag such as __web_search__ leaves here with no approval.
    if (!route_tag::isDeviceTool(tag)) return std::nullopt;
    const DeviceToolSpec *device = findDeviceTool(tag);
    // A tag that names no device tool ends the program while the table is built, not later when
    // the model makes the call. It also means device is not null below.
    if (!device) qFatal("tool table: %s routes to unknown device tool %s", qPrintable(row.name), qPrintable(tag));
    return device->approval;
}

// Keeps the order of kTable, so moving a row there changes the order of the built list.
QList<ToolSpec> buildToolSpecs() {
    QList<ToolSpec> out;
    out.reserve(std::size(kTable));
    for (const Entry &entry : kTable) {
        ToolSpec row = entry.build();
        row.group = QString::fromLatin1(entry.group);
        row.offer = entry.offer;
        // Uses the name and route that the builder filled in, so it can only run on a built row.
        row.approval = approvalOf(row);
        out.append(std::move(row));
    }
    return out;
}

} // namespace

} // namespace qh::tool_rows

namespace qh {

// The list is built on the first call, and the language makes that first call thread-safe. It is
// const and does not grow afterwards, so the element addresses that kLocalToolsByName stores stay
// valid for as long as the list lives. Builders and routes must not call this function while the
// table is being built: approvalOf runs the routes inside this initialisation, and entering it
// again is undefined behaviour.
const QList<ToolSpec> &kLocalTools() {
    static const QList<ToolSpec> tools = tool_rows::buildToolSpecs();
    return tools;
}

// Looks specs up by name without copying them. Reading a name that is not in the table with
// value() gives a null pointer, so callers have to check.
const QHash<QString, const ToolSpec *> &kLocalToolsByName() {
    static const QHash<QString, const ToolSpec *> byName = [] {
        QHash<QString, const ToolSpec *> out;
        for (const ToolSpec &tool : kLocalTools()) {
            // Inserting a second row under the same name would replace the first pointer, and the
            // list and this index would no longer agree. The program stops instead.
            if (out.contains(tool.name)) qFatal("tool table: %s is written twice", qPrintable(tool.name));
            // Points into the list held by kLocalTools, not at a copy, so the index must not be
            // used after that list is gone.
            out.insert(tool.name, &tool);
        }
        return out;
    }();
    return byName;
}

} // namespace qh
