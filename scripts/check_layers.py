#!/usr/bin/env python3
"""Checks the direction of the includes between the source folders.

One pass over every C and C++ source of src/, tools/, bench/, fuzz/ and
gamedata/. Every include form counts: indented, "# include", <...> and
"..." (a quoted include is resolved against the including file's folder
first, as the compiler does, then against src/, so "../game/x.h" is the game
library's header). Exits 1 and prints every include that breaks a rule;
prints once which folders of the game library include which (for reading,
not a rule).

The rules: each library may include its own headers and those of the
libraries it links, directly or through another:
  - engine, one way: os, foundation, storage, persist, gfx, text, sprites,
    sound, script, ui; each one what its CMakeLists links (gfx does not link
    storage, sound not gfx, and so on: the table below);
  - game: the whole engine; its folders (shell, map, ...) include each other;
  - above the game: ai, net, frontend, randommap, editor each include the
    game and the engine; besides, frontend includes net and editor includes
    randommap, and nothing else above the game (the game reaches them only
    through the hooks of src/game/shell/);
  - app (the program's entry) ties everything together: every library;
  - tools/ (dmtool), bench/ and fuzz/ link the game and the engine: those
    and their own folder's files, and of the libraries above the game only
    the computer opponent and the front end (their install calls, and what
    they run, measure and fuzz of them);
  - gamedata/ (the build's small helper programs) and src/testsupport/
    (linked into every folder's tests, os's too): no library of ours;
  - test code (a file whose name contains "test") may also include
    src/testsupport/;
  - SDL headers only in src/os/.

Usage: check_layers.py [--root DIR] [--quiet]
"""
import argparse
import os
import re
import sys

ENGINE = ["os", "foundation", "storage", "persist", "gfx", "text", "sprites",
          "sound", "script", "ui"]
ABOVE = ["ai", "net", "frontend", "randommap", "editor"]

# What each library links directly; the rule is its closure.
LINKS = {
    "os": [],
    "foundation": ["os"],
    "storage": ["foundation"],
    "persist": ["storage", "foundation"],
    "gfx": ["foundation", "os"],
    "text": ["gfx", "persist", "storage"],
    "sprites": ["text", "gfx"],
    "sound": ["foundation", "os"],
    "script": ["persist", "storage"],
    "ui": ["sprites", "text", "gfx", "sound"],
    "game": ENGINE,
    "ai": ["game"],
    "net": ["game"],
    "frontend": ["game", "net"],
    "randommap": ["game"],
    "editor": ["game", "randommap"],
    "app": ["game"] + ABOVE,
    "testsupport": [],
    # Top-level folders of programs that link the game.
    "tools": ["game", "ai", "net", "frontend", "randommap", "editor"],
    "bench": ["game", "ai", "net", "frontend", "randommap", "editor"],
    "fuzz": ["game", "ai", "net", "frontend", "randommap", "editor"],
    "gamedata": [],
}
SCANNED = ["src", "tools", "bench", "fuzz", "gamedata"]
SOURCE_EXT = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
SKIP_DIRS = {"build", ".git", "corpus"}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*(?:include|include_next|import)[ \t]*([<"])([^>"\n]*)[>"]',
                     re.M)


def closure(lib):
    seen, todo = set(), [lib]
    while todo:
        for dep in LINKS.get(todo.pop(), []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    seen.discard(lib)
    return seen


def owner(rel):
    """The library (or top-level program folder) a repository path belongs to."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    if parts[0] in ("tools", "bench", "fuzz", "gamedata") and len(parts) > 1:
        return parts[0]
    return None


def resolve(root, src_rel, quoted, name):
    """The repository-relative path an include names, or None outside it."""
    here = os.path.dirname(src_rel)
    candidates = []
    if quoted:
        candidates.append(os.path.normpath(os.path.join(here, name)))
    candidates.append(os.path.normpath(os.path.join("src", name)))
    for c in candidates:
        if not c.startswith("..") and os.path.isfile(os.path.join(root, c)):
            return c
    # A header that does not exist (yet) still names a folder: a relative
    # one the including file's, any other src/'s.
    c = candidates[0] if quoted and name.startswith(".") else candidates[-1]
    return None if c.startswith("..") else c


def game_folder(rel):
    parts = rel.split("/")
    if len(parts) > 3 and parts[0] == "src" and parts[1] == "game":
        return parts[2]
    return None


def sources(root):
    for top in SCANNED:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(dirpath, f), root).replace(os.sep, "/")


def check(root):
    problems = []
    table = {}
    for rel in sources(root):
        lib = owner(rel)
        if lib is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\r\n", "").replace("\\\n", "")
        allowed = closure(lib) | {lib}
        if "test" in os.path.basename(rel):
            allowed.add("testsupport")
        for m in INCLUDE.finditer(text):
            quoted, name = m.group(1) == '"', m.group(2).strip()
            line = text.count("\n", 0, m.start()) + 1
            where = f"{rel}:{line}"
            if re.match(r"SDL2?/|SDL[_.]", name) and lib != "os":
                problems.append(f"{where}: includes the SDL header {name}, which only src/os/ may use")
                continue
            target = resolve(root, rel, quoted, name)
            if target is None:
                continue
            to = owner(target)
            if to is None or to not in LINKS:
                # A header outside our libraries (a system header, or a
                # folder of src/ that is no library).
                if target.split("/")[0] == "src" and len(target.split("/")) > 2 \
                        and os.path.isdir(os.path.join(root, "src", target.split("/")[1])):
                    problems.append(f"{where}: includes {name} ({target}), outside every library")
                continue
            if to not in allowed:
                problems.append(f"{where}: includes {name} ({target}), a header of {to}, "
                                f"which {lib} may not use")
            a, b = game_folder(rel), game_folder(target)
            if a and b and a != b:
                table[(a, b)] = table.get((a, b), 0) + 1
    return problems, table


def print_table(table, out):
    folders = sorted({a for a, _ in table} | {b for _, b in table})
    if not folders:
        return
    width = max(len(f) for f in folders) + 1
    print("Includes between the game's folders (row includes column, count of lines):", file=out)
    print(" " * width + "".join(f"{f[:9]:>10}" for f in folders), file=out)
    for a in folders:
        cells = "".join(f"{table.get((a, b), 0) or '.':>10}" for b in folders)
        print(f"{a:<{width}}{cells}", file=out)


def main():
    ap = argparse.ArgumentParser(description="Checks the direction of includes between source folders.")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--quiet", action="store_true", help="leave out the game folders' table")
    args = ap.parse_args()
    problems, table = check(os.path.abspath(args.root))
    if not args.quiet:
        print_table(table, sys.stdout)
    for p in problems:
        print("layers: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
