#!/usr/bin/env python3
"""A scripted stand-in for the coding agent's app-server: line-delimited JSON-RPC on stdio.

$CODEX_HOME/fake-script.json holds a JSON object:
  "on":  method -> reply, or a list of replies used in turn (the last one repeats). A reply is
         {"result": {...}} or {"error": {...}}, optionally "then": [messages sent after the
         answer] and "exit": code (with "stderr": a line) to end the process instead, or
         "spawn": an argv started in the background, as a command the agent runs would be.
         A method with no entry is answered with an empty result.
  "log": a file; every line received is appended to it.
Messages in "then" that carry an "id" are requests to the client; their answers are logged.
"""
import json
import os
import subprocess
import sys

try:
    with open(os.path.join(os.environ.get("CODEX_HOME", ""), "fake-script.json")) as f:
        script = json.load(f)
except OSError:
    script = {}
replies = script.get("on", {})
log_path = script.get("log")
used = {}


def log(line):
    if log_path:
        with open(log_path, "a") as f:
            f.write(line.rstrip("\n") + "\n")


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def reply_for(method):
    entry = replies.get(method)
    if isinstance(entry, list):
        n = used.get(method, 0)
        used[method] = n + 1
        return entry[min(n, len(entry) - 1)] if entry else {}
    return entry or {}


log(json.dumps({"env": {"CODEX_HOME": os.environ.get("CODEX_HOME", ""),
                        "QUARNHOLD_CODING_TOKEN": os.environ.get("QUARNHOLD_CODING_TOKEN", "")},
                "argv": sys.argv[1:]}))
for line in sys.stdin:
    log(line)
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "method" not in message or "id" not in message:
        continue
    reply = reply_for(message["method"])
    if "exit" in reply:
        if "stderr" in reply:
            sys.stderr.write(reply["stderr"] + "\n")
            sys.stderr.flush()
        sys.exit(reply["exit"])
    if "spawn" in reply:
        subprocess.Popen(reply["spawn"])
    answer = {"jsonrpc": "2.0", "id": message["id"]}
    if "error" in reply:
        answer["error"] = reply["error"]
    else:
        answer["result"] = reply.get("result", {})
    send(answer)
    for extra in reply.get("then", []):
        send(extra)
