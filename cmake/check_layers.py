#!/usr/bin/env python3
"""Fails on an area that uses an area of a higher layer, and on a top folder that holds two layers.

Each top folder under src/ is one layer: the layers file names top folders only, so that a path
alone tells what a file may use, and an area's layer is that of its top folder. An edge that runs up may stay only while it is listed in the allow file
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

    faults = []
    tops = {folder: (rank, name) for folder, rank, name in layers if "/" not in folder}
    for folder, rank, name in layers:
        if "/" in folder:
            top = folder.split("/", 1)[0]
            held = f"{tops[top][1]} and {name}" if top in tops else name
            faults.append(f"{top} holds two layers ({held}, for {folder}): give each top folder one layer")

    def layer_of(folder):
        top = folder.split("/", 1)[0]
        return (top,) + tops[top] if top in tops else None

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
