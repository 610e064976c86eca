#!/usr/bin/env python3
"""Fails on an area that uses an area of a higher layer.

Each area's layer is that of the longest folder prefix in the layers file that holds the
area's folder. An edge that runs up may stay only while it is listed in the allow file
("from -> to", one a line, each with its reason after a '#'), and a listed edge that no longer
exists fails too, so the list cannot keep stale lines.
"""
import argparse
import sys

from check_qml_edges import read_areas


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if line:
                yield line


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--areas", required=True)
    ap.add_argument("--layers", required=True)
    ap.add_argument("--allow", required=True)
    args = ap.parse_args()

    layers = []  # (folder, rank, name)
    for line in read_lines(args.layers):
        folder, rank, name = line.split(None, 2)
        layers.append((folder.rstrip("/"), int(rank), name))

    def layer_of(folder):
        best = None
        for prefix, rank, name in layers:
            if folder == prefix or folder.startswith(prefix + "/"):
                if best is None or len(prefix) > len(best[0]):
                    best = (prefix, rank, name)
        return best

    # The areas file as the QML edge check reads it; an area's folder is its first tree.
    rules, uses = read_areas(args.areas)
    areas = {}
    for kind, folder, name in rules:
        if name not in areas:
            areas[name] = (folder, sorted(uses.get(name, ())))

    allowed = set()
    for line in read_lines(args.allow):
        a, _, b = line.partition("->")
        allowed.add((a.strip(), b.strip()))

    faults = []
    seen = set()
    for name, (folder, uses) in sorted(areas.items()):
        mine = layer_of(folder)
        if mine is None:
            faults.append(f"{name} ({folder}): in no layer")
            continue
        for use in uses:
            if use not in areas:
                continue
            theirs = layer_of(areas[use][0])
            if theirs is None or theirs[1] <= mine[1]:
                continue
            seen.add((name, use))
            if (name, use) not in allowed:
                faults.append(f"{name} ({mine[2]}) uses {use} ({theirs[2]}), a higher layer")
    for a, b in sorted(allowed - seen):
        faults.append(f"allowed edge {a} -> {b} is no longer an edge up: drop it from the list")

    if faults:
        print("Edges that run up the layers:\n  " + "\n  ".join(faults))
        print("Move the shared piece down, or let the lower area own an interface the higher registers.")
        return 1
    print(f"Layers: {len(areas)} areas, {len(seen)} allowed edges up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
