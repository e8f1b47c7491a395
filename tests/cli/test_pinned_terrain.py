"""The terrain of a seed never changes: the exported maps of a few seeds, on one
core and on every core, decode to the pixels these digests were taken from.

A digest covers the decoded pixels, not the file, so the PNG encoder may change
while the terrain may not. When one of these fails, a seed shows another world
than it did: find the change that moved it, do not update the digest.
"""
import hashlib
import os
import subprocess

import pytest
from PIL import Image

BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
PROGRAM = os.path.join(BIN_DIR, "orvenna")

# seed -> (height.png, colour.png): SHA-256 of the 250 x 250 L and RGB pixels.
PINNED = {
    1: ("5f693ab20a8c5ea472fdbbeaad7fc8cbc55265fb5e2d46a76948910a476fe648",
        "0052e71511462e05ff9a4e6520165cb0788d46aec1e3d8cff33631c12f1a8174"),
    42: ("fd870e29f8e7f56627f1bf0f6cbba6e8f9a1f1e4984c0e6296122440e8cc36d7",
         "83e9e262a866962b91d83d8907f43eed8e0a4b9469e5ed130f39d348d61bb77d"),
    4242: ("8bc73b53d57e31267f448a3703a0659da4fabb79ccd0aa681b116a8e6d548cbd",
           "9d51fddc1c9e9b57530192d082eeb12212a658e97cba5932c7315f813d02d786"),
    4294967295: ("52b4a90b822a5ff281d5fe36dd59334cb47faae4cff1dd4ce230a5a0f416614b",
                 "b996c5f42b48d1df9dcaf2270b1bbef33985e76c00516ba9f098c9c709e35434"),
}


def one_core():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


@pytest.mark.parametrize("cores", ["one", "all"])
@pytest.mark.parametrize("seed", sorted(PINNED))
def test_a_seed_exports_the_pixels_it_always_did(tmp_path, seed, cores):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([PROGRAM, "--export", str(tmp_path), "--seed", str(seed)], env=env,
                          capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                          preexec_fn=one_core if cores == "one" else None)
    assert done.returncode == 0, done.stderr.decode()
    for name, mode, digest in zip(("height.png", "colour.png"), ("L", "RGB"), PINNED[seed]):
        with Image.open(tmp_path / name) as image:
            assert (image.mode, image.size) == (mode, (250, 250)), name
            assert hashlib.sha256(image.tobytes()).hexdigest() == digest, name
