#pragma once
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include "platform/json.h"
#include "platform/json_fields.h"
#include "temp_home.h"

namespace qh::test {

// A program started in the agent browser's place (AgentChrome::program): it speaks the DevTools
// pipe as Chromium does (commands on descriptor 3, answers on 4, JSON ended by a NUL), answers
// from the targets the test sets, re-read at every command, and logs each command it gets. It
// quits when its input ends, as the browser does when the app closes the pipe.
class PipeBrowserStandIn {
public:
    PipeBrowserStandIn() : _program(TempHome::current()->path() + "/pipe-browser") {
        QFile script(_program);
        if (script.open(QIODevice::WriteOnly)) script.write(kScript);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setTargets(Json::array());
    }

    QString program() const { return _program; }

    // The Target.getTargets answer: CDP target infos.
    void setTargets(Json targetInfos) {
        _state["targets"] = std::move(targetInfos);
        _write();
    }
    // How it starts: busy for that many seconds before it serves its pipe, or mute (it reads
    // every command and answers none).
    void startBusyFor(double seconds) {
        _state["start"] = Json{{"busy", seconds}};
        _write();
    }
    void startMute() {
        _state["start"] = Json{{"mute", true}};
        _write();
    }
    // Targets whose Target.closeTarget the browser refuses.
    void refuseClosing(const QStringList &targetIds) {
        _state["closeRefused"] = Json::array();
        for (const QString &id : targetIds) _state["closeRefused"].push_back(toStd(id));
        _write();
    }
    // The commands it received with that method, in order.
    QList<Json> commands(const QString &method) const {
        QList<Json> found;
        QFile log(_program + ".log");
        if (!log.open(QIODevice::ReadOnly)) return found;
        while (!log.atEnd()) {
            const Json message = parseJson(log.readLine());
            if (json::text(message, "method") == method) found << message;
        }
        return found;
    }

private:
    void _write() {
        QFile file(_program + ".json");
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(dumpJson(_state));
    }

    static constexpr const char *kScript = R"PY(#!/usr/bin/env python3
import json, os, sys, time
here = os.path.abspath(sys.argv[0])

def state():
    with open(here + '.json') as f:
        return json.load(f)

def answer(method, params):
    s = state()
    if method == 'Browser.getVersion':
        return {'product': 'StandIn/1.0', 'protocolVersion': '1.3'}
    if method == 'Target.getTargets':
        return {'targetInfos': s.get('targets', [])}
    if method == 'Target.closeTarget':
        if params.get('targetId') in s.get('closeRefused', []):
            raise LookupError('No target with given id found')
        return {'success': True}
    if method == 'Target.createTarget':
        return {'targetId': 'FFFF0000'}
    if method == 'Target.attachToTarget':
        return {'sessionId': 'session-' + str(params.get('targetId'))}
    return {}

start = state().get('start', {})
if start.get('busy'):
    until = time.monotonic() + start['busy']
    while time.monotonic() < until:
        pass
if start.get('mute'):
    while os.read(3, 65536):
        pass
    sys.exit(0)

inbox = b''
with open(here + '.log', 'a') as log:
    while True:
        chunk = os.read(3, 65536)
        if not chunk:
            break
        inbox += chunk
        while b'\0' in inbox:
            text, inbox = inbox.split(b'\0', 1)
            message = json.loads(text)
            log.write(json.dumps(message) + '\n')
            log.flush()
            reply = {'id': message['id']}
            if message.get('sessionId'):
                reply['sessionId'] = message['sessionId']
            try:
                reply['result'] = answer(message.get('method'), message.get('params') or {})
            except LookupError as e:
                reply['error'] = {'code': -32602, 'message': str(e)}
            os.write(4, json.dumps(reply).encode() + b'\0')
)PY";

    QString _program;
    Json _state = Json::object();
};

} // namespace qh::test
