#!/usr/bin/python3
"""--info and --info=json read back: the JSON by Python's own reader.

Usage: info_readback.py <planejoin binary>

Each input below (raw files whose names say their size, form, rate and
transfer; a Y4M file with its F tag; plane files read as video; a pipe; a
name of bytes that are no UTF-8; frames asked past the end; 10-bit samples
given as 8-bit) is asked with --info=json: status 0, nothing on standard
error, one JSON object whose keys hold what this script works out from
the bytes it wrote (the frame's bytes from the form's layout, the frames
from the file's length). The same input with --info gives the same values
as key=value lines.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

binary = os.path.realpath(sys.argv[1])


def frame_bytes(width, height, chroma, sample_bytes):
    """Luma and two chroma planes of a frame, chroma rounded up."""
    across, down = {"420": (2, 2), "422": (2, 1), "444": (1, 1)}[chroma]
    chroma_samples = -(-width // across) * -(-height // down)
    return (width * height + 2 * chroma_samples) * sample_bytes


def ask(folder, args, stdin=None, json_form=True):
    run = subprocess.run([binary, "--info=json" if json_form else "--info",
                          *args], cwd=folder, input=stdin,
                         capture_output=True, timeout=60)
    assert run.returncode == 0, (args, run.returncode, run.stderr)
    assert run.stderr == b"", (args, run.stderr)
    if json_form:
        return json.loads(run.stdout)
    lines = {}
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        key, value = line.split("=", 1)
        lines.setdefault(key, []).append(value)
    return lines


def expect(answer, **want):
    for key, value in want.items():
        if value is None:
            assert key not in answer, (key, answer)
        else:
            assert answer.get(key) == value, (key, answer.get(key), value)


def main():
    folder = pathlib.Path(tempfile.mkdtemp(prefix="planejoin-info-"))
    try:
        # Three frames of nv12 named for their size and form.
        nv12 = frame_bytes(64, 48, "420", 1)
        (folder / "clip_64x48_nv12.yuv").write_bytes(os.urandom(3 * nv12))
        answer = ask(folder, ["clip_64x48_nv12.yuv"])
        expect(answer, filename="clip_64x48_nv12.yuv",
               format_name="rawvideo", width=64, height=48, pix_fmt="nv12",
               color_range="pc", chroma_location="left", matrix="classic",
               chroma="nearest", nb_frames=3, r_frame_rate="0/0",
               bytes_per_frame=nv12,
               from_name="64x48 and nv12 from the name clip_64x48_nv12.yuv",
               frame=0, frames=None, color_transfer=None)
        assert isinstance(answer["samples"], list), answer
        # The same as key=value lines.
        text = ask(folder, ["clip_64x48_nv12.yuv"], json_form=False)
        for key, value in answer.items():
            if isinstance(value, list):
                assert text.get(key, []) == value, (key, text.get(key))
            else:
                assert text[key] == [str(value)], (key, text[key], value)
        # A range of frames, all of them, and one past the end.
        expect(ask(folder, ["--frame=1-5", "clip_64x48_nv12.yuv"]),
               frames="1-5", frames_held=2, frame=1)
        expect(ask(folder, ["--frame=all", "clip_64x48_nv12.yuv"]),
               frames="all", frames_held=3, frame=0)
        past = ask(folder, ["--frame=7", "clip_64x48_nv12.yuv"])
        expect(past, frame=7, nb_frames=3)
        assert any("frame 7 is past the end of clip_64x48_nv12.yuv" in s
                   for s in past["samples"]), past["samples"]

        # The rate, depth and transfer of a name, the folder's size.
        (folder / "hdr_64x36").mkdir()
        deep = frame_bytes(64, 36, "420", 2)
        (folder / "hdr_64x36" / "clip_25fps_10bit_pq.yuv").write_bytes(
            bytes(2 * deep))
        expect(ask(folder, ["hdr_64x36/clip_25fps_10bit_pq.yuv"]),
               width=64, height=36, pix_fmt="yuv420p10le",
               r_frame_rate="25/1", color_transfer="smpte2084",
               bytes_per_frame=deep, nb_frames=2,
               from_name="25 frames a second, 10 bits and PQ from the name "
                         "clip_25fps_10bit_pq.yuv; 64x36 from the folder "
                         "hdr_64x36")

        # A Y4M file of 720 rows: its header's rate, range and siting, and
        # a player's matrix and chroma.
        y4m = frame_bytes(16, 720, "420", 1)
        (folder / "v.y4m").write_bytes(
            b"YUV4MPEG2 W16 H720 F30000:1001 Ip C420jpeg\n" +
            2 * (b"FRAME\n" + bytes(y4m)))
        expect(ask(folder, ["v.y4m"]), format_name="yuv4mpegpipe", width=16,
               height=720, pix_fmt="yuv420p", color_range="tv",
               chroma_location="center", matrix="bt709", chroma="bilinear",
               nb_frames=2, r_frame_rate="30000/1001", bytes_per_frame=y4m,
               from_name=None)
        # Its own options win.
        expect(ask(folder, ["--matrix=bt2020nc", "--chroma=nearest",
                            "--range=pc", "v.y4m"]),
               matrix="bt2020", chroma="nearest", color_range="pc")

        # Plane files as video, 4:4:4 (no siting to speak of).
        for plane in "YUV":
            (folder / f"p.{plane}").write_bytes(bytes(6 * 4))
        expect(ask(folder, ["--video", "--pix-fmt=yuv444p", "p", "6", "4"]),
               format_name="planes", filename="p.Y, p.U and p.V",
               color_range="tv", matrix="bt601",
               chroma_location="unspecified", nb_frames=1,
               bytes_per_frame=frame_bytes(6, 4, "444", 1))

        # A pipe: no count of frames.
        piped = ask(folder, ["-", "64", "48"],
                    stdin=os.urandom(2 * frame_bytes(64, 48, "420", 1)))
        expect(piped, filename="standard input", nb_frames=None,
               format_name="rawvideo", pix_fmt="yuv420p")

        # A name of bytes that are no UTF-8, quotes and a control byte.
        odd = b'we"ird\\\x01\xff_6x4.yuv'
        (folder / os.fsdecode(odd)).write_bytes(bytes(frame_bytes(6, 4,
                                                                  "420", 1)))
        expect(ask(folder, ["--one-file", os.fsdecode(odd)]),
               filename='we"ird\\\x01\ufffd_6x4.yuv', width=6, height=4)

        # 10-bit samples given as 8-bit: the samples say so.
        samples = bytearray()
        for i in range(frame_bytes(8, 4, "420", 1)):
            samples += (i * 37 % 1024).to_bytes(2, "little")
        (folder / "ten.yuv").write_bytes(bytes(samples))
        ten = ask(folder, ["ten.yuv", "8", "4"])
        assert any("look like 10-bit samples" in s or
                   "looks like 10-bit samples" in s
                   for s in ten["samples"]), ten["samples"]
        print("--info=json read back by Python's json module on raw, Y4M, "
              "plane-file, piped and oddly named inputs; --info the same as "
              "key=value lines")
        return 0
    except AssertionError as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        for path in sorted(folder.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        folder.rmdir()


if __name__ == "__main__":
    sys.exit(main())
