#!/usr/bin/python3
"""Runs docs/python.md's recipe for a clip's frames into arrays, as the page
prints it, on a clip ffmpeg makes, with the module as built: one line a
frame, each frame's mean colour as the module's own read() gives it.

Usage: python_recipe.py <folder of the built module> <docs/python.md>
Exits 77 (skipped) where ffmpeg is missing."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

module, page = sys.argv[1], pathlib.Path(sys.argv[2]).read_text()
if shutil.which("ffmpeg") is None:
    print("skipped: ffmpeg is not installed")
    sys.exit(77)
block = page.split("<!-- recipe: frames as arrays -->", 1)[1]
lines = block.splitlines()
start = lines.index("```sh") + 1
recipe = "\n".join(lines[start:lines.index("```", start)])
with tempfile.TemporaryDirectory() as folder:
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                    "-i", "testsrc2=size=96x64:rate=10:duration=1",
                    "-pix_fmt", "yuv420p", "video.mp4"], cwd=folder,
                   check=True)
    env = {**os.environ, "PYTHONPATH": module}
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", recipe],
                          cwd=folder, env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=300)
    if done.returncode != 0:
        print(done.stderr)
        sys.exit(1)
    printed = done.stdout.splitlines()
    sys.path.insert(0, module)
    import planejoin
    clip = os.path.join(folder, "clip.y4m")
    count = planejoin.info(clip)["nb_frames"]
    if len(printed) != count or count != 10:
        print(f"{len(printed)} lines for {count} frames")
        sys.exit(1)
    for k, line in enumerate(printed):
        rgb = planejoin.read(clip, frame=k)
        want = f"{k} {rgb.reshape(-1, 3).mean(axis=0).round(1)}"
        if line != want:
            print(f"frame {k}: {line!r}, not {want!r}")
            sys.exit(1)
print(f"python recipe: {count} frames, each line the frame's own")
