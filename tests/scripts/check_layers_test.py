"""The layering check on small trees: each case is a tree that breaks one rule, or keeps them."""

import importlib.machinery
import importlib.util
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers")
_loader = importlib.machinery.SourceFileLoader("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_layers", _loader))
_loader.exec_module(check_layers)

# The libraries every case defines, so that the table's libraries all exist.
ALL_LIBRARIES = "".join(f"add_library({name} INTERFACE)\n" for name in check_layers.LIBRARIES)
KEPT = {
    "common/CMakeLists.txt": ALL_LIBRARIES,
    "common/logger/log.h": "#pragma once\n",
    "core/src/transport/link.cpp": '#include "logger/log.h"\n#include <vector>\n#include "generated.pb.h"\n',
    "core/src/player/player.h": '#include "transport/link.h"\n',
    "core/src/transport/link.h": "#pragma once\n",
    # Two headers of one name in one layer: either is meant as far as layers go.
    "core/src/video/link.h": "#pragma once\n",
    "core/src/resource/tile.cpp": '#include "link.h"\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as tree:
        for path, text in files.items():
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as stream:
                stream.write(text)
        problems = []
        files = check_layers.tree_files(tree)
        check_layers.check_includes(tree, files, problems)
        check_layers.check_links(tree, files, problems)
        return problems


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_its_layers_passes(self):
        self.assertEqual(run(KEPT), [])

    def test_each_broken_rule_is_reported(self):
        cases = [
            ("upward include",
             {"common/logger/log.cpp": '#include "transport/link.h"\n'},
             "common/logger/log.cpp:1: includes core/src/transport/link.h of layer 3"),
            ("dispatcher including the Player",
             {"core/src/player/dispatchers/d.cpp": '\n#include "player/player.h"\n'},
             "core/src/player/dispatchers/d.cpp:2: includes core/src/player/player.h of layer 6"),
            ("upward link",
             {"common/thread_messaging/CMakeLists.txt": "target_link_libraries(kr_common PUBLIC\n  kr_transport)\n"},
             "kr_common (layer 1) links kr_transport of layer 3"),
            ("cycle inside a layer",
             {"common/x/CMakeLists.txt": "target_link_libraries(kr_logger PUBLIC kr_thread_monitor)\n"
                                         "target_link_libraries(kr_thread_monitor PRIVATE kr_thread_messaging)\n"
                                         "target_link_libraries(kr_thread_messaging PUBLIC kr_logger)\n"},
             "library cycle among: kr_logger, kr_thread_messaging, kr_thread_monitor"),
            ("unknown folder",
             {"core/src/unlayered/thing.cpp": "int x;\n"},
             "core/src/unlayered/: folder with C++ sources has no layer"),
            ("unknown library",
             {"core/src/video/CMakeLists.txt": "add_library(kr_new_thing a.cpp)\n"},
             "library kr_new_thing has no layer"),
            ("include that could reach headers of two layers",
             {"core/src/ui/link.h": ""},
             'core/src/resource/tile.cpp:1: include "link.h" could be any of'),
        ]
        for name, broken, expected in cases:
            with self.subTest(name):
                problems = run({**KEPT, **broken})
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])


if __name__ == "__main__":
    unittest.main()
