/*
 * Drives three switches that open this computer to the person's other devices: running models,
 * browsing the library and controlling apps. Service calls go through the callables in _backend,
 * which live() binds to the real services. load() collects the whole state in a local
 * MachineSharingFacts and swaps it into _facts; the setters then patch single fields after their
 * service call, and the detail functions turn the facts into text. Each switch has its own busy
 * flag. Coroutines hold a share of _alive and check it after an await before touching members.
 */
#include "features/settings/machine_sharing_card.h"

#include <exception>

#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/device/approval/device_policy.h"
#include "services/local/local_service.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {

// Strict on purpose of type: a missing key, a value that is no object, or a non-boolean such as 1
// or "true" all count as false.
bool isTrue(const Json &object, const char *key) {
  if (!object.is_object())
    return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

QString errorText(const std::exception &e) {
  return QString::fromUtf8(e.what());
}

// The leading blank is part of the result, so callers append it straight to the number: 1 gives "
// workflow", 0 and 2 give " workflows".
QString plural(int n) {
  return n == 1 ? QStringLiteral(" workflow") : QStringLiteral(" workflows");
}

} // namespace

// Building this struct touches no service; each lambda looks up its instance only when called.
MachineSharingBackend MachineSharingBackend::live() {
  MachineSharingBackend b;
  b.invoke = [](QString method, Json params,
                std::chrono::milliseconds timeout) {
    return LocalService::instance().invoke(std::move(method), std::move(params),
                                           timeout);
  };
  // The return type has to be spelled out: a deduced one would drop the reference and try to
  // return a copy of the policy.
  b.policy = []() -> DevicePolicy & { return DevicePolicy::instance(); };
  b.isEnrolled = [] { return CuaDriver::isEnrolled(); };
  b.probe = [] { return CuaDriver::instance().probe(true); };
  b.enrol = [] { return CuaDriver::instance().enrol(); };
  b.unenrol = [] { return CuaDriver::instance().unenrol(); };
  b.reloadMcp = [] { return McpRegistry::instance().load(); };
  return b;
}

MachineSharingCardState::MachineSharingCardState(QObject *parent)
    : MachineSharingCardState(MachineSharingBackend::live(), parent) {}

MachineSharingCardState::MachineSharingCardState(MachineSharingBackend backend,
                                                 QObject *parent)
    : QObject(parent), _backend(std::move(backend)) {}

MachineSharingCardState::~MachineSharingCardState() {
  *_alive = false;
  // Comes after the flag is cleared, so that a coroutine woken by the -1 sees the card as gone.
  _settle(-1);
}

QString MachineSharingCardState::title() const {
  if (_facts.nodeName && !_facts.nodeName->isEmpty())
    return QStringLiteral("Share this computer · ") + *_facts.nodeName;
  return QStringLiteral("Share this computer");
}

// The first match wins: a note about a failed call, then a role fixed by configuration, then the
// on and off texts. With 12 workflows of which 5 are ready, the running case reads "On. ComfyUI is
// running · 5 of 12 workflows ready to use."
QString MachineSharingCardState::modelsDetailOf(const MachineSharingFacts &f) {
  if (f.modelsNote)
    return *f.modelsNote;
  if (f.managed)
    return QStringLiteral(
        "Set by this machine's service configuration (QUARNHOLD_NODE_ROLES), "
        "so it cannot be changed here.");
  // An unknown compute state, as when the status call failed, counts as off.
  if (f.computeOn.value_or(false)) {
    if (!f.comfyRunning)
      return QStringLiteral(
          "On. ComfyUI is not running yet — it starts when a generation needs "
          "it, or you can start it yourself.");
    return QStringLiteral("On. ComfyUI is running · ") +
           QString::number(f.readyWorkflowCount) + QStringLiteral(" of ") +
           QString::number(f.workflowCount) + plural(f.workflowCount) +
           QStringLiteral(" ready to use.");
  }
  if (f.workflowCount == 0)
    return QStringLiteral("Needs ComfyUI installed on this computer. Nothing "
                          "is started or downloaded while this is off.");
  return QString::number(f.workflowCount) + plural(f.workflowCount) +
         QStringLiteral(" found here. Turn this on to use them from the board "
                        "and the image editor, free.");
}

QString
MachineSharingCardState::computerDetailOf(const MachineSharingFacts &f) {
  // The note goes before the off text, since a refused enrolment leaves computerOn false and its
  // reason would otherwise stay hidden.
  if (f.computerNote)
    return *f.computerNote;
  if (!f.computerOn)
    return QStringLiteral("Off. When on, your companion can open apps on this "
                          "computer and click and type in them — including "
                          "when you ask from your phone. It works in the "
                          "background without taking your mouse.");
  const QString level = f.level.value_or(QString());
  if (level == u"win-uia" || level == u"mac-ax")
    return QStringLiteral("On. Full control of apps on this computer.");
  if (level == u"x11")
    return QStringLiteral("On. Most apps can be driven; a few toolkits only "
                          "accept input while they are in front.");
  if (level == u"wayland-limited")
    return QStringLiteral("On, with limits. Wayland does not let anything type "
                          "into a window that is behind another one, so "
                          "some tasks will need the app in front.");
  // An absent or unfamiliar level still reads as on, only without a statement about limits.
  return QStringLiteral("On.");
}

QString MachineSharingCardState::libraryDetail() const {
  if (_facts.libraryShared)
    return QStringLiteral("On. Your other devices can search this library and "
                          "see thumbnails while this app is running. Files "
                          "stay on this computer.");
  return QStringLiteral("Off. Only this computer can see this library. Turn it "
                        "on to search it from your phone or the web.");
}

// Reads the policy, then the enrolment, then the local service. Results gather in f and not in
// _facts, so the view does not see a half-read state while a call is pending.
QCoro::Task<> MachineSharingCardState::load() {
  const std::shared_ptr<bool> alive = _alive;
  _loading = true;
  emit changed();
  MachineSharingFacts f;

  DevicePolicy &policy = _backend.policy();
  co_await policy.load();
  if (!*alive)
    co_return;
  // Starts as true and survives only if every library capability is allowed; a single one in
  // another mode shows the switch as off.
  f.libraryShared = true;
  for (const QString &capability : LibraryCapabilities)
    f.libraryShared = f.libraryShared &&
                      policy.effectiveMode(capability) == CapabilityMode::allow;

  f.computerOn = _backend.isEnrolled();
  // The driver is probed only when enrolled, so level stays unset while the switch is off.
  if (f.computerOn) {
    const CuaProbe probe = co_await _backend.probe();
    if (!*alive)
      co_return;
    f.level = probe.level;
    // A failed probe does not turn the switch off; it only puts the error in place of the detail
    // text.
    if (!probe.ok)
      f.computerNote = probe.error.value_or(CuaDriver::kNotInstalled);
  }

  const QString statusMethod = QStringLiteral("node.status");
  const QString catalogMethod = QStringLiteral("gen.catalog");
  const Json noParams = Json::object();
  // Both calls share one try. If the status call throws, the catalog is not asked for; if only the
  // catalog fails, the role, managed flag and name already read are kept. Either way the policy
  // and computer facts above survive.
  try {
    const Json status = co_await _backend.invoke(statusMethod, noParams,
                                                 std::chrono::seconds(8));
    if (!*alive)
      co_return;
    f.computeOn =
        status.is_object() && isTrue(status.value("roles", Json()), "compute");
    f.managed = isTrue(status, "managed");
    if (status.is_object() && status.contains("device") &&
        status["device"].is_object()) {
      const Json &name = status["device"].value("name", Json());
      if (name.is_string())
        f.nodeName = fromStd(name.get<std::string>());
    }
    const Json catalog = co_await _backend.invoke(catalogMethod, noParams,
                                                  std::chrono::seconds(12));
    if (!*alive)
      co_return;
    if (catalog.is_object()) {
      const Json recipes = catalog.value("recipes", Json());
      if (recipes.is_array()) {
        // Counts all recipes, ready or not: three entries with one ready give 3 and 1.
        f.workflowCount = int(recipes.size());
        for (const Json &r : recipes)
          if (isTrue(r, "ready"))
            ++f.readyWorkflowCount;
      }
      f.comfyRunning = isTrue(catalog.value("comfy", Json()), "running");
    }
  } catch (const LocalServiceException &e) {
    // An unreachable service gets the fixed text; other service errors show their own message.
    f.modelsNote =
        e.error == LocalServiceError::unavailable ? ServiceDown : e.message;
  } catch (const std::exception &e) {
    f.modelsNote = errorText(e);
  }
  // Needed again for the catch paths, which arrive here straight from an await without passing the
  // checks inside the try.
  if (!*alive)
    co_return;
  // Replaces everything at once, so a note from an earlier attempt disappears unless this load
  // produced it again.
  _facts = std::move(f);
  _loading = false;
  emit changed();
}

QCoro::Task<> MachineSharingCardState::setModels(bool wanted) {
  const std::shared_ptr<bool> alive = _alive;
  _modelsBusy = true;
  emit changed();
  // Carries the error out of the handler, because co_await is not allowed inside a catch block and
  // the message has to be awaited.
  std::optional<QString> failure;
  const QString method = QStringLiteral("node.setRoles");
  Json params = Json::object();
  params["compute"] = wanted;
  try {
    const Json answer =
        co_await _backend.invoke(method, params, std::chrono::seconds(30));
    if (!*alive)
      co_return;
    const Json roles =
        answer.is_object() ? answer.value("roles", Json()) : Json();
    // The service's word goes before the wish: if true was asked for and roles come back with
    // compute false, the switch stays off. Only an answer without a roles object falls back to the
    // wish.
    _facts.computeOn = roles.is_object() ? isTrue(roles, "compute") : wanted;
    _report(wanted
                ? QStringLiteral(
                      "This computer will now run generations for your account")
                : QStringLiteral("Stopped serving models from this computer"));
    // Fetches the workflow counts and ComfyUI state that go with the new role. It is not awaited,
    // so the busy flag below does not wait for the reload to finish.
    platform::fireAndForget(load(),
                            QStringLiteral("MachineSharingCard.reload"));
  } catch (const LocalServiceException &e) {
    failure = e.message;
  }
  if (!*alive)
    co_return;
  // Cleared before the message is shown, so the row is not held busy until the person closes the
  // dialog.
  _modelsBusy = false;
  emit changed();
  if (failure)
    co_await _showMessage(*failure);
}

// Turning sharing on needs the person's consent first; turning it off goes ahead without a
// question.
QCoro::Task<> MachineSharingCardState::setLibrary(bool wanted) {
  const std::shared_ptr<bool> alive = _alive;
  if (wanted) {
    const bool yes = co_await _confirm();
    if (!*alive)
      co_return;
    if (!yes) {
      emit changed(); // the switch goes back to off
      co_return;
    }
  }
  _libraryBusy = true;
  emit changed();
  std::optional<QString> failure;
  try {
    DevicePolicy &policy = _backend.policy();
    const std::optional<CapabilityMode> mode =
        wanted ? CapabilityMode::allow : CapabilityMode::off;
    for (const QString &capability : LibraryCapabilities) {
      const bool written = co_await policy.setMode(capability, mode);
      // The first refused write ends the loop, and libraryShared then keeps its old value, since
      // it is set only after all writes have succeeded.
      if (!written) {
        failure = QStringLiteral("Could not save the device policy.");
        break;
      }
    }
  } catch (const std::exception &e) {
    failure = errorText(e);
  }
  if (!*alive)
    co_return;
  if (!failure) {
    _facts.libraryShared = wanted;
    _report(
        wanted
            ? QStringLiteral("Your other devices can now browse this library")
            : QStringLiteral(
                  "This library is no longer shared with your other devices"));
  }
  _libraryBusy = false;
  emit changed();
  if (failure)
    co_await _showMessage(*failure);
}

QCoro::Task<> MachineSharingCardState::setComputer(bool wanted) {
  const std::shared_ptr<bool> alive = _alive;
  _computerBusy = true;
  // An old note would hide the new state, because computerDetailOf() puts notes first.
  _facts.computerNote.reset();
  emit changed();
  // Stays true after enrolling or unenrolling, when the MCP registry has to load again; a refused
  // enrolment clears it.
  bool reload = true;
  try {
    if (wanted) {
      const Json answer = co_await _backend.enrol();
      if (!*alive)
        co_return;
      // A refusal comes as an answer without "ok": true and not as an exception. Its reason goes
      // into the note, or a general sentence if the error is absent, empty or not text.
      if (!isTrue(answer, "ok")) {
        _facts.computerOn = false;
        const Json error =
            answer.is_object() ? answer.value("error", Json()) : Json();
        _facts.computerNote =
            error.is_string() && !error.get<std::string>().empty()
                ? fromStd(error.get<std::string>())
                : QStringLiteral("Could not turn this on.");
        reload = false;
      } else {
        _facts.computerOn = true;
        // Calling value() is allowed here because isTrue() has already established that the answer
        // is an object.
        const Json level = answer.value("level", Json());
        // An answer without a level clears the earlier one, so the row reads plain "On." and not a
        // stale description.
        _facts.level =
            level.is_string()
                ? std::optional<QString>(fromStd(level.get<std::string>()))
                : std::nullopt;
      }
    } else {
      co_await _backend.unenrol();
      if (!*alive)
        co_return;
      _facts.computerOn = false;
    }
    if (reload) {
      co_await _backend.reloadMcp();
      if (!*alive)
        co_return;
    }
  } catch (...) {
    // The failure is the caller's to log; the row only stops spinning.
    if (*alive) {
      // Without this, a throwing backend call would leave the row busy, as the lines after the
      // handler are skipped by the rethrow.
      _computerBusy = false;
      emit changed();
    }
    throw;
  }
  _computerBusy = false;
  emit changed();
}

void MachineSharingCardState::_report(const QString &text) {
  platform::Message m;
  m.kind = QStringLiteral("snackbar");
  m.text = text;
  m.duration = std::chrono::seconds(3);
  platform::Navigator::instance().snackbar().show(std::move(m));
}

// Closes any earlier dialog, then asks and waits. The slot is in _pending before the signal, so an
// answer given during the emit still finds it.
QCoro::Task<bool> MachineSharingCardState::_confirm() {
  _settle(-1);
  auto slot = std::make_shared<platform::ResultSlot<int>>();
  _pending = slot;
  emit confirmRequested(
      QStringLiteral("Let your other devices browse this library?"),
      QStringLiteral("Your phone, the web app and your other computers will be "
                     "able to search this library and "
                     "see thumbnails from it, while this app is "
                     "running.\n\nFiles are NOT uploaded and nothing "
                     "is made public — this only lets devices signed in to "
                     "your own account look at what is "
                     "here. You can turn it off at any time."));
  const int choice = co_await slot->wait();
  co_return choice == 1;
}

QCoro::Task<> MachineSharingCardState::_showMessage(QString message) {
  _settle(-1);
  auto slot = std::make_shared<platform::ResultSlot<int>>();
  _pending = slot;
  emit messageRequested(QStringLiteral("Could not change that"), message);
  // The value is ignored; it only marks that the message was closed or replaced by another dialog.
  co_await slot->wait();
}

void MachineSharingCardState::_settle(int choice) {
  std::shared_ptr<platform::ResultSlot<int>> slot = std::move(_pending);
  // Emptied before the value is delivered, so that a dialog opened by the resumed coroutine keeps
  // its own slot. With nothing pending, or an answer already given, the call has no effect.
  _pending.reset();
  if (slot && !slot->isSet())
    slot->setValue(choice);
}

void MachineSharingCardState::start() {
  if (_started)
    return;
  _started = true;
  platform::fireAndForget(load(), QStringLiteral("MachineSharingCard.load"));
}

// The three toggles check whether their row is enabled here and not in the coroutines, so calling
// setModels(), setLibrary() or setComputer() directly skips that check.
void MachineSharingCardState::toggleModels(bool wanted) {
  if (!modelsEnabled())
    return;
  platform::fireAndForget(setModels(wanted),
                          QStringLiteral("MachineSharingCard.models"));
}

void MachineSharingCardState::toggleLibrary(bool wanted) {
  if (!libraryEnabled())
    return;
  platform::fireAndForget(setLibrary(wanted),
                          QStringLiteral("MachineSharingCard.library"));
}

void MachineSharingCardState::toggleComputer(bool wanted) {
  if (!computerEnabled())
    return;
  platform::fireAndForget(setComputer(wanted),
                          QStringLiteral("MachineSharingCard.computer"));
}

// Only 1 turns library sharing on; any other number counts as a refusal.
void MachineSharingCardState::answer(int choice) { _settle(choice); }

void MachineSharingCardState::messageClosed() { _settle(0); }

} // namespace qh
