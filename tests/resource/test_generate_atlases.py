"""The atlas generator's own checks: it draws the shipped descriptors, and it refuses a frame
outside its atlas, a caption colour without enough contrast, a stripe that does not wrap and a
cursor whose point is not its click point."""

import contextlib
import glob
import io
import os
import shutil
import tempfile
import unittest

import generate_atlases as generator

RESOURCES = os.environ["KR_CLIENT_RESOURCES"]
DESCRIPTORS = sorted(glob.glob(os.path.join(RESOURCES, "sprites", "*.txt")))
FONTS = os.path.join(RESOURCES, "fonts")


class GeneratorChecks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def run_generator(self, descriptors):
        generator.main([os.path.join(self.folder, "atlases"), FONTS] + descriptors)

    def test_shipped_descriptors_draw_every_atlas(self):
        self.run_generator(DESCRIPTORS)
        for name in generator.ATLAS_SIZES:
            self.assertTrue(os.path.exists(os.path.join(self.folder, "atlases", name)), name)

    def test_faults_end_the_build_with_their_reason(self):
        outside = os.path.join(self.folder, "star.txt")
        with open(outside, "w") as file:
            file.write("kr_ui.png\n0\n1000 1000 38 38\n")
        cases = [
            ("frame outside", {}, [outside], "lies outside kr_ui.png"),
            ("disabled fill too dark", {"DISABLED": (90, 100, 110)}, DESCRIPTORS, "button.txt frame 3"),
            ("primary fill too light", {"ACCENT": (120, 170, 240)}, DESCRIPTORS, "contrast"),
            ("stripe period", {"STRIPE_PERIOD": 24}, DESCRIPTORS, "stripe does not repeat"),
            ("cursor point", {"CURSOR_CLICK_POINT": (3, 3)}, DESCRIPTORS, "cursor.txt"),
        ]
        for what, overrides, descriptors, reason in cases:
            with self.subTest(what):
                saved = {name: getattr(generator, name) for name in overrides}
                try:
                    for name, value in overrides.items():
                        setattr(generator, name, value)
                    with self.assertRaises(SystemExit) as raised, contextlib.redirect_stderr(io.StringIO()):
                        self.run_generator(descriptors)
                    self.assertIn(reason, str(raised.exception))
                finally:
                    for name, value in saved.items():
                        setattr(generator, name, value)


if __name__ == "__main__":
    unittest.main()
