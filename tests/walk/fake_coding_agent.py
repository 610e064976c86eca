#!/usr/bin/env python3
"""The coding walk's stand-in for the coding agent's program, run as "codex app-server": it
answers the handshake and a thread, and for a turn runs one command step, asks its model through
the loopback bridge named in $CODEX_HOME/config.toml (with the token in $QUARNHOLD_CODING_TOKEN),
says the model's answer and completes the turn. While $CODEX_HOME/hold-turn exists (at most two
minutes) the turn waits before its model call."""
import json
import os
import re
import sys
import time
import urllib.error
import urllib.request

THREAD = "thr_walk"
TURN = "tu_walk"


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def note(method, params):
    params = dict(params, threadId=THREAD)
    send({"jsonrpc": "2.0", "method": method, "params": params})


def call_model(prompt):
    config = open(os.path.join(os.environ["CODEX_HOME"], "config.toml")).read()
    base = re.search(r'^base_url = "([^"]+)"$', config, re.M).group(1)
    model = re.search(r'^model = "([^"]+)"$', config, re.M).group(1)
    body = json.dumps({"model": model, "input": [{"role": "user", "content": prompt}], "stream": False}).encode()
    request = urllib.request.Request(base + "/responses", data=body, method="POST",
                                     headers={"Authorization": "Bearer " + os.environ["QUARNHOLD_CODING_TOKEN"],
                                              "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=60) as reply:
            answer = json.loads(reply.read())
    except urllib.error.HTTPError as e:
        return None, "the bridge answered %d" % e.code
    if answer.get("status") != "completed":
        return None, answer.get("error", {}).get("message", "the model call failed")
    return answer["output"][-1]["content"][0]["text"], None


def run_turn(prompt):
    note("item/started", {"item": {"id": "i1", "type": "commandExecution", "command": "ls"}})
    note("item/completed", {"item": {"id": "i1", "type": "commandExecution", "command": "ls",
                                     "aggregatedOutput": "main.py\n", "exitCode": 0, "status": "completed"}})
    # Long enough for the step to be seen in the thread.
    time.sleep(3)
    # A test that wants a long job leaves this file in the agent's home until the job may end.
    hold = os.path.join(os.environ["CODEX_HOME"], "hold-turn")
    waited = 0
    while os.path.exists(hold) and waited < 1200:
        time.sleep(0.1)
        waited += 1
    text, error = call_model(prompt)
    if error:
        note("turn/completed", {"turn": {"id": TURN, "status": "failed", "error": {"message": error}}})
        return
    note("item/completed", {"item": {"id": "i2", "type": "agentMessage", "text": text}})
    note("turn/completed", {"turn": {"id": TURN, "status": "completed"}})


for line in sys.stdin:
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message or "method" not in message:
        continue
    method = message["method"]
    result = {}
    if method in ("thread/start", "thread/resume"):
        result = {"thread": {"id": THREAD}}
    elif method == "turn/start":
        result = {"turn": {"id": TURN}}
    send({"jsonrpc": "2.0", "id": message["id"], "result": result})
    if method == "turn/start":
        run_turn(message["params"]["input"][0]["text"])
