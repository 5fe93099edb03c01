#!/usr/bin/env python3
"""The layer check fails on planted wrong-way includes and passes on the tree.

Usage: test_check_layers.py [SOURCES_FOLDER]
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Sources")


def plant(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


# A small tree with one file per layer that the cases include.
BASE = {
    "EngineCore/LowLevel/Core/Log.h": "#pragma once\n",
    "EngineCore/Kernel/Kernel.h": '#include "EngineCore/LowLevel/Core/Log.h"\n',
    "EngineCore/LowLevel/Graphics/GFXDevice.h": '#include "EngineCore/Kernel/Kernel.h"\n',
    "EngineCore/HighLevel/Game/Game.h": '#include "EngineCore/LowLevel/Graphics/GFXDevice.h"\n#include <vector>\n',
    "Platform/Linux/Host/HostWindow.h": '#include "EngineCore/HighLevel/Game/Game.h"\n',
    "Platform/Linux/Main.cpp": '#include "Host/HostWindow.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def faults(self, planted):
        with tempfile.TemporaryDirectory() as root:
            plant(root, dict(BASE, **planted))
            return check_layers.check(root)

    def test_sound_tree_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_wrong_way_includes_fail(self):
        cases = [
            # (planted file, its text, the fault's start)
            ("EngineCore/LowLevel/Core/File.cpp", '#include "EngineCore/Kernel/Kernel.h"\n',
             "EngineCore/LowLevel/Core/File.cpp:1: includes EngineCore/Kernel/Kernel.h (Core may not include Kernel)"),
            ("EngineCore/LowLevel/Core/File.cpp", '// first\n  #  include "../../Kernel/Kernel.h"\n',
             "EngineCore/LowLevel/Core/File.cpp:2: includes EngineCore/Kernel/Kernel.h"),
            ("EngineCore/LowLevel/Core/File.cpp", '#include <vector>\n#include <EngineCore/Kernel/Kernel.h>\n',
             "EngineCore/LowLevel/Core/File.cpp:2: includes EngineCore/Kernel/Kernel.h (Core may not include Kernel)"),
            ("EngineCore/Kernel/Resource.h", '#include "EngineCore/HighLevel/Game/Game.h"\n',
             "EngineCore/Kernel/Resource.h:1: includes EngineCore/HighLevel/Game/Game.h (Kernel may not include"),
            ("Platform/Linux/Host/HostAudio.cpp", '#include "../Main.cpp"\n',
             "Platform/Linux/Host/HostAudio.cpp:1: includes Platform/Linux/Main.cpp (PlatformHost may not"),
            ("EngineCore/Physics/Body.h", "#pragma once\n", "EngineCore/Physics/Body.h: in no layer"),
        ]
        for name, text, fault in cases:
            with self.subTest(name=name, text=text):
                found = self.faults({name: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(fault), found[0])

    def test_the_kernels_listed_files_may_reach_up(self):
        text = '#include "EngineCore/HighLevel/Game/Game.h"\n'
        self.assertEqual(self.faults({"EngineCore/Kernel/Kernel.cpp": text}), [])
        self.assertEqual(len(self.faults({"EngineCore/Kernel/Other.cpp": text})), 1)

    def test_real_tree_passes(self):
        self.assertEqual(check_layers.check(SOURCES), [])


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SOURCES = sys.argv.pop(1)
    unittest.main()
