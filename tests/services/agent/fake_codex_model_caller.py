#!/usr/bin/env python3
"""A stand-in coding agent that calls its model the way the real one does: on "turn/start" it
reads base_url from $CODEX_HOME/config.toml, POSTs a Responses request to <base_url>/responses
with the bearer token from $QUARNHOLD_CODING_TOKEN, and answers the turn with the reply's text
as the turn id (or "failed:<status>")."""
import json
import os
import re
import sys
import urllib.error
import urllib.request


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def call_model(prompt):
    config = open(os.path.join(os.environ["CODEX_HOME"], "config.toml")).read()
    base = re.search(r'^base_url = "([^"]+)"$', config, re.M).group(1)
    model = re.search(r'^model = "([^"]+)"$', config, re.M).group(1)
    body = json.dumps({"model": model, "input": [{"role": "user", "content": prompt}], "stream": False}).encode()
    request = urllib.request.Request(base + "/responses", data=body, method="POST",
                                     headers={"Authorization": "Bearer " + os.environ["QUARNHOLD_CODING_TOKEN"],
                                              "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=20) as reply:
            answer = json.loads(reply.read())
    except urllib.error.HTTPError as e:
        return "failed:%d" % e.code
    if answer.get("status") != "completed":
        return "failed:" + answer.get("error", {}).get("message", "")
    return answer["output"][0]["content"][0]["text"]


for line in sys.stdin:
    try:
        message = json.loads(line)
    except ValueError:
        continue
    if "id" not in message or "method" not in message:
        continue
    result = {}
    if message["method"] == "thread/start":
        result = {"thread": {"id": "thr_1"}}
    elif message["method"] == "turn/start":
        result = {"turn": {"id": call_model(message["params"]["input"][0]["text"])}}
    send({"jsonrpc": "2.0", "id": message["id"], "result": result})
