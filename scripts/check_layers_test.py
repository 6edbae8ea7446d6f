#!/usr/bin/env python3
"""Plants each include form in a scratch copy of a few files of the source
tree and checks that the layer check fails on every wrong one and passes the
allowed ones; the whole tree passes as it is."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

# (file planted, its text, what the report must name); None: allowed.
CASES = [
    # Every way of writing an include of the game in an engine library.
    ("src/ui/planted.cpp", '#include "game/shell/basic_game.h"\n', "which ui may not use"),
    ("src/ui/planted.cpp", '    #include "game/shell/basic_game.h"\n', "which ui may not use"),
    ("src/ui/planted.cpp", '\t#\tinclude "game/shell/basic_game.h"\n', "which ui may not use"),
    ("src/ui/planted.cpp", '# include "game/shell/basic_game.h"\n', "which ui may not use"),
    ("src/ui/planted.cpp", '#include <game/shell/basic_game.h>\n', "which ui may not use"),
    ("src/ui/planted.cpp", '#include<game/map/map.h>\n', "which ui may not use"),
    ("src/ui/planted.cpp", '#include "../game/shell/basic_game.h"\n', "which ui may not use"),
    ("src/ui/planted.h", '#include \\\n  "game/map/map.h"\n', "which ui may not use"),
    ("src/ui/planted.cpp", '#include_next <game/map/map.h>\n', "which ui may not use"),
    ("src/ui/planted.cpp", '#include "game/no_such_header.h"\n', "which ui may not use"),
    # Relative includes resolve against the including file's folder.
    ("src/game/map/planted.cpp", '#include "../../ai/ai_planted.h"\n', "which game may not use"),
    ("src/game/map/planted.cpp", '#include "../../net/loopback_transport.h"\n', "which game may not use"),
    ("src/game/hud/planted.cpp", '#include "../shell/basic_game.h"\n', None),
    ("src/game/map/planted.cpp", '#include "map.h"\n', None),
    # A lower engine library never a higher one's, nor one it does not link.
    ("src/foundation/planted.cpp", '#include "storage/planted.h"\n', "which foundation may not use"),
    ("src/gfx/planted.cpp", '#include "persist/planted.h"\n', "which gfx may not use"),
    ("src/sound/planted.cpp", '#include "gfx/planted.h"\n', "which sound may not use"),
    ("src/os/planted.cpp", '#include "foundation/planted.h"\n', "which os may not use"),
    ("src/ui/planted.cpp", '#include "sound/planted.h"\n', None),
    # Above the game: frontend may use net, editor randommap, nothing else.
    ("src/frontend/planted.cpp", '#include "net/loopback_transport.h"\n', None),
    ("src/editor/planted.cpp", '#include "randommap/planted.h"\n', None),
    ("src/editor/planted.cpp", '#include "frontend/planted.h"\n', "which editor may not use"),
    ("src/ai/planted.cpp", '#include "net/loopback_transport.h"\n', "which ai may not use"),
    ("src/net/planted.cpp", '#include "ai/planted.h"\n', "which net may not use"),
    ("src/randommap/planted.cpp", '#include "editor/planted.h"\n', "which randommap may not use"),
    ("src/game/shell/planted.cpp", '#include "app/planted.h"\n', "which game may not use"),
    ("src/app/planted.cpp", '#include "editor/planted.h"\n', None),
    # The program folders outside src/.
    ("tools/dmtool/planted.cpp", '#include "app/planted.h"\n', "which tools may not use"),
    ("tools/dmtool/planted.cpp", '#include "../../src/app/planted.h"\n', "which tools may not use"),
    ("tools/dmtool/planted.cpp", '#include "../../src/frontend/planted.h"\n', None),
    ("tools/dmtool/planted.cpp", '#include "game/shell/basic_game.h"\n', None),
    ("bench/planted.cpp", '#include <app/planted.h>\n', "which bench may not use"),
    ("bench/planted.cpp", '#include <ai/planted.h>\n', None),
    ("fuzz/planted.cpp", '#include "frontend/planted.h"\n', None),
    ("tools/dmtool/planted.cpp", '#include "editor/planted.h"\n', None),
    ("bench/planted.cpp", '#include "net/loopback_transport.h"\n', None),
    ("fuzz/planted.cpp", '#include "randommap/planted.h"\n', None),
    ("fuzz/planted.cpp", '  #  include "app/planted.h"\n', "which fuzz may not use"),
    ("src/game/map/planted.cpp", '#include "../../../tools/dmtool/commands.h"\n', "which game may not use"),
    ("gamedata/tools/planted.cpp", '#include "foundation/planted.h"\n', "which gamedata may not use"),
    # The shared test helpers belong to tests.
    ("src/game/map/planted.cpp", '#include "testsupport/temp_dir.h"\n', "which game may not use"),
    ("src/game/map/planted_test.cpp", '#include "testsupport/temp_dir.h"\n', None),
    ("src/testsupport/planted.cpp", '#include "foundation/planted.h"\n', "which testsupport may not use"),
    # SDL only in the platform layer.
    ("src/gfx/planted.cpp", '#include <SDL.h>\n', "only src/os/ may use"),
    ("src/gfx/planted.cpp", '#include <SDL2/SDL_keycode.h>\n', "only src/os/ may use"),
    ("src/os/planted.cpp", '#include <SDL.h>\n', None),
    # The game's folders: downward passes, upward fails unless listed.
    ("src/game/hud/planted.cpp", '#include "../map/map.h"\n', None),
    ("src/game/map/planted.cpp", '#include "game/hud/planted.h"\n', "which stands above map"),
    ("src/game/map/planted.cpp", '#include "../shell/basic_game.h"\n', "which stands above map"),
    ("src/game/view/planted.cpp", '#include "game/shell/basic_game.h"\n', "which stands above view"),
    ("src/game/shell/planted.cpp", '#include "game/view/planted.h"\n', None),
    ("src/game/newfolder/planted.cpp", '#include "game/map/map.h"\n', "newfolder has no place in GAME_ORDER"),
    # Commented out: not an include.
    ("src/ui/planted.cpp", '// #include "game/map/map.h"\n', None),
]


# The headers the cases name, made in the scratch tree.
SKELETON = ["src/game/shell/basic_game.h", "src/game/map/map.h", "src/net/loopback_transport.h",
            "src/testsupport/temp_dir.h", "tools/dmtool/commands.h"]


class CheckLayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="check_layers_")
        for rel in SKELETON:
            dst = os.path.join(cls.scratch, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            # Only its place matters: an empty header includes nothing.
            with open(dst, "w") as f:
                f.write("#pragma once\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    @staticmethod
    def run_check(root):
        return subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), "--root", root],
                              capture_output=True, text=True)

    def test_the_tree_passes_and_prints_the_game_table(self):
        result = self.run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Includes between the game's folders", result.stdout)
        self.assertRegex(result.stdout, r"\nshell +")

    def test_each_planted_form(self):
        for path, text, expected in CASES:
            with self.subTest(path=path, text=text):
                full = os.path.join(self.scratch, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write("// planted\n" + text)
                try:
                    problems, _ = check_layers.check(self.scratch, upward={})
                finally:
                    os.remove(full)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(path + ":2: "), problems[0])
                    self.assertIn(expected, problems[0])

    def plant(self, files, upward):
        written = []
        try:
            for path, text in files:
                full = os.path.join(self.scratch, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
                written.append(full)
            return check_layers.check(self.scratch, upward=upward)[0]
        finally:
            for full in written:
                os.remove(full)

    def test_the_upward_table(self):
        up = [("src/game/map/planted.cpp", '#include "map.h"\n#include "../view/up.h"\n')]
        down = [("src/game/view/planted.cpp", '#include "../map/map.h"\n')]
        listed = {("map", "view"): (1, "a reason")}
        # A listed upward pair passes, on its own and with the way down.
        self.assertEqual(self.plant(up, listed), [])
        self.assertEqual(self.plant(up + down, listed), [])
        # Unlisted, it fails; with the way down as well it is a new pair
        # that includes both ways, and the report says so.
        problems = self.plant(up, {})
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("src/game/map/planted.cpp:2: includes ../view/up.h", problems[0])
        problems = self.plant(up + down, {})
        self.assertEqual(len(problems), 2, problems)
        self.assertIn("makes the game folders map and view include each other", problems[1])
        # An entry whose includes are gone fails until it is deleted.
        problems = self.plant(down, listed)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("GAME_UPWARD lists map -> view, but map no longer includes view", problems[0])

    def test_a_listed_pair_keeps_its_count(self):
        two = [("src/game/map/planted.cpp", '#include "../view/up.h"\n#include "../view/up2.h"\n')]
        # One line more than the count fails and names both figures.
        problems = self.plant(two, {("map", "view"): (1, "a reason")})
        self.assertEqual(problems, ["scripts/check_layers.py: map includes view in 2 lines, more than "
                                    "the 1 GAME_UPWARD allows: move what map needs below it instead"])
        # Fewer lines than the count: the count must come down with them.
        problems = self.plant(two, {("map", "view"): (3, "a reason")})
        self.assertEqual(problems, ["scripts/check_layers.py: map includes view in 2 lines now: lower "
                                    "its count in GAME_UPWARD from 3 to 2"])
        self.assertEqual(self.plant(two, {("map", "view"): (2, "a reason")}), [])

    def test_the_design_page_names_every_folder(self):
        self.assertEqual(check_layers.check_design_page(ROOT), [])
        root = tempfile.mkdtemp(prefix="check_layers_page_")
        try:
            for d in ("src/net", "src/testsupport", "src/game/map", "src/game/shell", "docs"):
                os.makedirs(os.path.join(root, d))
            with open(os.path.join(root, check_layers.DESIGN_PAGE), "w") as f:
                f.write("`src/net/` and `src/game/map/`; `src/gone/` and `src/game/old/`\n")
            problems = check_layers.check_design_page(root)
        finally:
            shutil.rmtree(root)
        # testsupport needs no line of its own.
        self.assertEqual(problems, [f"{check_layers.DESIGN_PAGE}: does not name the folder src/game/shell/",
                                    f"{check_layers.DESIGN_PAGE}: names src/game/old/, which is not in the tree",
                                    f"{check_layers.DESIGN_PAGE}: names src/gone/, which is not in the tree"])

    def test_every_listed_pair_is_in_order_and_has_a_count_and_a_reason(self):
        rank = check_layers.GAME_RANK
        self.assertEqual(len(rank), len(check_layers.GAME_ORDER))
        for (lower, higher), (count, reason) in check_layers.GAME_UPWARD.items():
            self.assertLess(rank[lower], rank[higher], (lower, higher))
            self.assertGreater(count, 0, (lower, higher))
            self.assertTrue(reason.strip(), (lower, higher))

    def test_a_planted_fault_fails_the_run(self):
        full = os.path.join(self.scratch, "src/sprites/planted.h")
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write('#pragma once\n  # include <ui/planted.h>\n')
        try:
            result = self.run_check(self.scratch)
        finally:
            os.remove(full)
        self.assertEqual(result.returncode, 1)
        self.assertIn("layers: src/sprites/planted.h:2: includes ui/planted.h (src/ui/planted.h), "
                      "a header of ui, which sprites may not use", result.stderr)


if __name__ == "__main__":
    unittest.main()
