#!/usr/bin/env python3
"""The look-up over a folder held against llvm-nm: for names picked at random
from what llvm-nm-19 lists defined in the folder's libraries (code, data,
"__imp_" names and C++ names), the files and members that
`velmora-report --json defines NAME FOLDER` names for the name itself are
those llvm-nm names.

    library_search_proof.py REPORT FOLDER [--names N] [--seed S]

Prints one line per name that disagrees, and a last line with the count;
exits with status 1 when any disagrees.
"""
import argparse
import json
import os
import random
import subprocess
import sys
from collections import defaultdict

ENDINGS = (".lib", ".a", ".obj")


def library_files(folder):
    """The files the look-up searches in the folder, in its order."""
    found = []

    def walk(path):
        for name in sorted(os.listdir(path), key=os.fsencode):
            full = os.path.join(path, name)
            if os.path.islink(full):
                continue
            if os.path.isdir(full):
                walk(full)
            elif name.lower().endswith(ENDINGS) and os.path.getsize(full) > 0:
                found.append(full)

    walk(folder)
    return found


def nm_definitions(files):
    """name -> {(file, member)} for every external symbol llvm-nm lists defined.
    One run per block of files keeps the command line short."""
    defined = defaultdict(set)
    kinds = {}
    block = 200
    for start in range(0, len(files), block):
        chunk = files[start:start + block]
        out = subprocess.run(["llvm-nm-19", "-A", "--defined-only", "--extern-only"] + chunk,
                             capture_output=True, check=False).stdout
        for raw in out.splitlines():
            line = raw.decode("utf-8", "surrogateescape")
            # "file:member: value TYPE name" or, for an object file,
            # "file: value TYPE name".
            file = next((f for f in chunk if line.startswith(f + ":")), None)
            if file is None:
                continue
            rest = line[len(file) + 1:]
            member = None
            if not rest.startswith(" "):
                member, rest = rest.split(": ", 1)
            fields = rest.split()
            if len(fields) < 3:
                continue
            letter, name = fields[-2], fields[-1]
            defined[name].add((file, member))
            kinds.setdefault(name, letter)
    return defined, kinds


def category(name, letter):
    if name.startswith("__imp_"):
        return "import"
    if name.startswith(("?", "_Z", "__Z")):
        return "c++"
    if letter in "DBRCG":
        return "data"
    return "code"


def pick(defined, kinds, count, rng):
    by_category = defaultdict(list)
    for name in sorted(defined):
        by_category[category(name, kinds[name])].append(name)
    chosen = []
    categories = sorted(by_category)
    share = max(1, count // len(categories))
    for c in categories:
        chosen += rng.sample(by_category[c], min(share, len(by_category[c])))
    rest = [n for n in sorted(defined) if n not in set(chosen)]
    chosen += rng.sample(rest, max(0, min(count - len(chosen), len(rest))))
    return chosen, {c: len(by_category[c]) for c in categories}


def velmora_definitions(report, folder, name):
    run = subprocess.run([report, "--json", "defines", name, folder], capture_output=True, check=False)
    found = set()
    for line in run.stdout.splitlines():
        item = json.loads(line)
        if item["kind"] == "definition" and item["symbol"] == name:
            found.add((item["file"], item["member"]))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("folder")
    parser.add_argument("--names", type=int, default=50)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    folder = args.folder.rstrip("/") or "/"
    defined, kinds = nm_definitions(library_files(folder))
    if not defined:
        print(f"llvm-nm-19 lists nothing defined in {folder}")
        return 1
    names, sizes = pick(defined, kinds, args.names, rng)
    wrong = 0
    for name in names:
        expected = defined[name]
        found = velmora_definitions(args.report, folder, name)
        if found != expected:
            wrong += 1
            print(f"differs: {name}: only llvm-nm {sorted(expected - found)}, only velmora {sorted(found - expected)}")
    print(f"{folder}: {len(names) - wrong} of {len(names)} names (seed {seed}; names by kind "
          + ", ".join(f"{c} {n}" for c, n in sizes.items())
          + ") name the same files and members as llvm-nm-19")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
