#!/usr/bin/env python3
"""Checks the direction of the includes between the source folders.

One pass over every C and C++ source of src/, tools/, bench/, fuzz/ and
gamedata/. Every include form counts: indented, "# include", <...> and
"..." (a quoted include is resolved against the including file's folder
first, as the compiler does, then against src/, so "../game/x.h" is the game
library's header). Exits 1 and prints every include that breaks a rule;
prints once which folders of the game library include which.

The rules: each library may include its own headers and those of the
libraries it links, directly or through another (LINKS below is the one
statement of them):
  - engine, one way: os, foundation, storage, persist, gfx, text, sprites,
    sound, script, ui; each one what its CMakeLists links (gfx does not link
    storage, sound not gfx, and so on);
  - game: the whole engine. Its folders stand in the order of GAME_ORDER,
    lowest first: a folder includes the folders below it; a lower folder
    includes a higher one only in a pair of GAME_UPWARD (a pair that includes
    both ways, each with the reason it still does); any other upward include,
    and so every new pair that includes both ways, fails, and so does a
    GAME_UPWARD entry that is no longer used (delete it);
  - above the game: ai, net, frontend, randommap, editor each include the
    game and the engine; besides, frontend includes net and editor includes
    randommap, and nothing else above the game (the game reaches them only
    through the hooks of src/game/shell/);
  - app (the program's entry) ties everything together: every library;
  - tools/ (dmtool), bench/ and fuzz/ are programs that link the game, the
    engine and the libraries above the game: every library but app (dmtool
    runs the editor's, the network's and the random maps' commands; bench
    and fuzz measure and fuzz all of them);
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
    # Top-level folders of programs that link the game, the engine and
    # every library above the game.
    "tools": ["game"] + ABOVE,
    "bench": ["game"] + ABOVE,
    "fuzz": ["game"] + ABOVE,
    "gamedata": [],
}

# The folders of the game library, lowest first, and what each owns. A
# folder includes the headers of the folders below it; where a lower folder
# needs something of a higher one at run time, the lower one offers a narrow
# header or a registration point (a function pointer or a small interface
# filled at start-up) and the higher one fills it.
GAME_ORDER = [
    ("map", "the map: terrain, heights, map slots, exploration, the map objects file; data path "
            "checks and the declarations through which the lowest folders reach the running game, "
            "the script classes (class_props.h), the scriptable base (scriptable.h) and the script "
            "groups (map_groups.h)"),
    ("movement", "paths and formations: the pathfinders and the group movement"),
    ("view", "what is drawn of the map: game window, terrain drawing, fog, minimap, object visuals; "
             "the declarations through which it reaches the running game (view_game.h) and the "
             "objects (view_objects.h, zoom_map.h's object walk, routes and settlement icons)"),
    ("shell", "the game object, its time, settings, command records, saves, replays, map folder loading"),
    ("scriptapi", "the game side of scripts: scriptables, script classes, environments, queries, natives"),
    ("objects", "the map's objects: units, buildings, heroes, settlements and their orders"),
    ("gameplay", "the rules between players: players, items, spells, conversations, quests, scores"),
    ("hud", "the player's controls: user input, console, command bar, panels and dialogs"),
]

# The upward includes still in the tree: (lower, higher) -> (the number of
# include lines today, what the lower folder still reaches up for). Nearly
# every pair also includes downward, so the two folders include each other;
# each entry is a debt to move behind a narrow header or a registration
# point. No new pair is added, and a pair's count only goes down: the check
# fails when a pair includes more lines than its count, and asks for the
# count to be lowered when it includes fewer.
GAME_UPWARD = {
    ("shell", "scriptapi"): (56, "the game objects, the command registry and dispatch, saves and "
                                 "sequences use script classes, names, object lists and environments; "
                                 "start-up registers the script API"),
    ("shell", "objects"): (43, "the game objects, the script API's registrations, the command "
                               "dispatch and the orders it gives, adventures and victory reach "
                               "units, buildings, settlements and their orders"),
    ("shell", "gameplay"): (75, "start-up, loop and saves create, step and store the players and rules"),
    ("movement", "objects"): (24, "the pathfinders move units and open gates"),
    ("movement", "gameplay"): (1, "the formation tests set the players' relations and use the rules' "
                                  "fixture"),
    ("scriptapi", "objects"): (70, "the natives act on units, buildings, settlements and orders"),
    ("objects", "gameplay"): (42, "objects read their player, its statistics, items, bonuses and "
                                  "notifications, and create arrow and catapult shots"),
}

# The design page names every source folder; the check keeps its lists in
# step with the tree.
DESIGN_PAGE = "docs/architecture.md"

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


GAME_RANK = {name: i for i, (name, _) in enumerate(GAME_ORDER)}


def check(root, upward=None):
    """The rule breaks under root and the game folders' include counts;
    upward is the table of allowed upward pairs (GAME_UPWARD by default)."""
    upward = GAME_UPWARD if upward is None else upward
    problems = []
    table = {}
    upward_seen = {}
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
                if a not in GAME_RANK or b not in GAME_RANK:
                    unknown = a if a not in GAME_RANK else b
                    problems.append(f"{where}: includes {name} ({target}) between game folders, and "
                                    f"{unknown} has no place in GAME_ORDER")
                elif GAME_RANK[a] < GAME_RANK[b]:
                    if (a, b) in upward:
                        upward_seen[(a, b)] = True
                    else:
                        upward_seen.setdefault(("new", a, b), where)
                        problems.append(f"{where}: includes {name} ({target}), a header of the game's "
                                        f"{b} folder, which stands above {a}: move what {a} needs into "
                                        f"a header or a registration point of {a} or below")
    for (a, b), (count, _) in upward.items():
        have = table.get((a, b), 0)
        if have > count:
            problems.append(f"scripts/check_layers.py: {a} includes {b} in {have} lines, more than the "
                            f"{count} GAME_UPWARD allows: move what {a} needs below it instead")
        elif 0 < have < count:
            problems.append(f"scripts/check_layers.py: {a} includes {b} in {have} lines now: lower its "
                            f"count in GAME_UPWARD from {count} to {have}")
    for (a, b) in upward:
        if (a, b) not in upward_seen:
            problems.append(f"scripts/check_layers.py: GAME_UPWARD lists {a} -> {b}, but {a} no longer "
                            f"includes {b}: delete the entry")
    for key, where in sorted((k, w) for k, w in upward_seen.items() if k[0] == "new"):
        _, a, b = key
        if table.get((b, a)):
            problems.append(f"{where}: makes the game folders {a} and {b} include each other, "
                            f"a pair not in GAME_UPWARD")
    return problems, table


def check_design_page(root):
    """The folders the design page names against the tree's source folders."""
    path = os.path.join(root, DESIGN_PAGE)
    if not os.path.isfile(path):
        return [f"{DESIGN_PAGE} is missing: it names every source folder"]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    named = set(re.findall(r"`(src/(?:game/)?[a-z_]+/)`", text))
    tree = set()
    for lib in sorted(os.listdir(os.path.join(root, "src"))):
        if os.path.isdir(os.path.join(root, "src", lib)) and lib not in ("game", "testsupport"):
            tree.add(f"src/{lib}/")
    for sub in sorted(os.listdir(os.path.join(root, "src", "game"))):
        if os.path.isdir(os.path.join(root, "src", "game", sub)):
            tree.add(f"src/game/{sub}/")
    problems = [f"{DESIGN_PAGE}: does not name the folder {d}" for d in sorted(tree - named)]
    problems += [f"{DESIGN_PAGE}: names {d}, which is not in the tree" for d in sorted(named - tree)]
    return problems


def print_table(table, out):
    present = {a for a, _ in table} | {b for _, b in table}
    folders = [f for f, _ in GAME_ORDER if f in present] + sorted(present - set(GAME_RANK))
    if not folders:
        return
    width = max(len(f) for f in folders) + 1
    print("Includes between the game's folders (row includes column, count of lines;\n"
          "above the diagonal: a lower folder includes a higher one):", file=out)
    print(" " * width + "".join(f"{f[:9]:>10}" for f in folders), file=out)
    for a in folders:
        cells = "".join(f"{table.get((a, b), 0) or '.':>10}" for b in folders)
        print(f"{a:<{width}}{cells}", file=out)
    mutual = sorted({tuple(sorted((a, b), key=lambda f: GAME_RANK.get(f, len(GAME_RANK))))
                     for (a, b) in table if table.get((b, a))})
    print(f"Folders in order, lowest first ({', '.join(f for f, _ in GAME_ORDER)}); "
          f"pairs that include each other: {len(mutual)}", file=out)


def main():
    ap = argparse.ArgumentParser(description="Checks the direction of includes between source folders.")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--quiet", action="store_true", help="leave out the game folders' table")
    args = ap.parse_args()
    problems, table = check(os.path.abspath(args.root))
    problems += check_design_page(os.path.abspath(args.root))
    if not args.quiet:
        print_table(table, sys.stdout)
    for p in problems:
        print("layers: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
