"""Raw Y'CbCr planes as numpy arrays, converted exactly as planejoin does.

planejoin reads the planes people hold (three plane files ``pic.Y``,
``pic.U``, ``pic.V``; one ``.yuv`` file of frames; a Y4M file or stream)
and converts them to RGB with the standards' matrices, rounded to nearest,
or with the classic 16.16 conversion. This module gives the same pictures
as numpy arrays, byte for byte what the program writes for the same input
and options, converted with the GIL released into the array's own memory.

    >>> import planejoin
    >>> rgb = planejoin.read("clip.y4m", frame=20)          # (rows, cols, 3)
    >>> rgb = planejoin.read("frame", size=(1920, 1080), matrix="bt709",
    ...                      range="tv", chroma="bilinear")
    >>> for rgb in planejoin.frames("clip_1280x720.yuv", size="1280x720"):
    ...     pass
    >>> y, u, v = planejoin.planes("clip.y4m")

Options are the program's long options by their names, ``-`` written
``_``: ``matrix="bt709"``, ``range="tv"``, ``chroma="bilinear"``,
``chroma_loc="left"``, ``out_depth=16``, ``odd="keep"``, ``pix_fmt=...``.
Failures raise :class:`Error` (a ``ValueError``) with the program's own
message; warnings (a short plane, a form that fits better) go through
Python's :mod:`warnings` as :class:`Warning`, with the program's text.
"""

import itertools
import json
import os
import threading
from typing import Iterator, Optional, Sequence, Tuple, Union

import numpy

from . import _planejoin

__all__ = ["Error", "Warning", "read", "frames", "planes", "info", "compare"]


class Error(ValueError):
    """A failure, with the program's own message."""


class Warning(UserWarning):  # noqa: A001 - the module's own warnings
    """A warning, with the program's own text."""


_planejoin._set_types(Error, Warning)

Path = Union[str, "os.PathLike[str]", Sequence[str], bytes, object]
Size = Union[None, str, Tuple[int, int]]


class _Input:
    """What the program is given for `path`: its operand, and what keeps
    it readable (a file of bytes held in memory) while it is read."""

    def __init__(self, path: Path):
        self.keep = None
        self.one_file = False
        self.plane_names = []
        if isinstance(path, (bytes, bytearray, memoryview)):
            self.keep = _memory_file(bytes(path))
            self.operand = f"/proc/self/fd/{self.keep}"
            self.one_file = True
        elif isinstance(path, (list, tuple)):
            if len(path) != 3:
                raise Error(f"{len(path)} plane paths given: give three, "
                            "the Y, U and V planes")
            self.plane_names = [os.fspath(p) for p in path]
            self.operand = self.plane_names[0]
        elif hasattr(path, "read") and not isinstance(path, (str, os.PathLike)):
            try:
                self.operand = f"/dev/fd/{path.fileno()}"
            except (AttributeError, OSError, ValueError):
                self.keep = _memory_file(path.read())
                self.operand = f"/proc/self/fd/{self.keep}"
            self.one_file = True
        else:
            self.operand = os.fspath(path)

    def close(self):
        if self.keep is not None:
            os.close(self.keep)
            self.keep = None


def _memory_file(data: bytes) -> int:
    """A file of `data` in memory, a regular file its planes are read from
    as from any other."""
    fd = os.memfd_create("planejoin-input")
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]
    return fd


def _words(input_: _Input, size: Size, pix_fmt: Optional[str],
           options: dict) -> list:
    """The program's command line for these arguments."""
    words = []
    if input_.one_file:
        words.append("--one-file")
    if pix_fmt is not None:
        words.append(f"--pix-fmt={pix_fmt}")
    for name, value in options.items():
        option = "--" + name.replace("_", "-")
        if value is True:
            words.append(option)
        elif value is False or value is None:
            continue
        else:
            words.append(f"{option}={value}")
    words += ["--", input_.operand]
    if size is not None:
        if isinstance(size, str):
            words.append(size)
        else:
            width, height = size
            words += [str(int(width)), str(int(height))]
    return words


def _source(path: Path, size: Size, pix_fmt: Optional[str],
            options: dict):
    input_ = _Input(path)
    try:
        return (_planejoin.Source(_words(input_, size, pix_fmt, options),
                                  input_.plane_names), input_)
    except BaseException:
        input_.close()
        raise


def read(path: Path, size: Size = None, pix_fmt: Optional[str] = None,
         frame: int = 0, **options) -> numpy.ndarray:
    """Frame `frame` (counted from 0) of `path` as an array of
    (rows, columns, 3): uint8, or uint16 for images deeper than 8 bits.

    `path` is the base name of three plane files (``"pic"`` for pic.Y,
    pic.U, pic.V), a list of the three planes' paths (Y, U, V), a ``.yuv``
    or Y4M file, a ``bytes`` object holding one, or an open binary file. `size` is ``(width, height)`` or
    ``"WIDTHxHEIGHT"``, which a Y4M header (or the file's name) may give
    instead; `pix_fmt` the planes' form by ffprobe's name (yuv420p,
    yuv422p10le, nv12, p010le...). Further options are the program's:
    matrix, range, chroma, chroma_loc, out_depth, odd, and so on.
    """
    source, input_ = _source(path, size, pix_fmt, options)
    try:
        return source.convert(int(frame))
    finally:
        input_.close()


def frames(path: Path, size: Size = None, pix_fmt: Optional[str] = None,
           range_of_frames: Optional[Sequence[int]] = None,
           **options) -> Iterator[numpy.ndarray]:
    """Every frame of `path` (or those of `range_of_frames`, such as
    ``range(100, 200)``) in turn, as :func:`read` gives them; the next
    frame is converted while the caller works on one. A pipe's frames come
    in their order, to its end."""
    source, input_ = _source(path, size, pix_fmt, options)
    try:
        held = source.frames()
        if range_of_frames is not None:
            numbers, to_end = iter(range_of_frames), False
        elif held is not None:
            numbers, to_end = iter(range(held)), False
        else:
            numbers, to_end = itertools.count(), True

        def convert(k):
            if to_end and source.at_end():
                return None
            return source.convert(k)

        k = next(numbers, None)
        ahead = _Ahead(convert, k) if k is not None else None
        while ahead is not None:
            value = ahead.take()
            if value is None:
                break
            k = next(numbers, None)
            ahead = _Ahead(convert, k) if k is not None else None
            yield value
    finally:
        input_.close()


class _Ahead:
    """A frame converted on a thread of its own (the conversion lets the
    GIL go), taken when the caller wants it."""

    def __init__(self, convert, k):
        self.value = None
        self.failure = None
        self.thread = threading.Thread(target=self._run, args=(convert, k),
                                       daemon=True)
        self.thread.start()

    def _run(self, convert, k):
        try:
            self.value = convert(k)
        except BaseException as failure:  # raised in the caller's thread
            self.failure = failure

    def take(self):
        self.thread.join()
        if self.failure is not None:
            raise self.failure
        return self.value


def planes(path: Path, size: Size = None, pix_fmt: Optional[str] = None,
           frame: int = 0, **options):
    """Frame `frame`'s samples as they are, without conversion: three
    arrays (Y, U, V; chroma apart where the file interleaves it) of their
    depth's dtype, uint8 or uint16, values as the form holds them (p010's
    shifted down to their 10 bits)."""
    source, input_ = _source(path, size, pix_fmt, options)
    try:
        return source.planes(int(frame))
    finally:
        input_.close()


def info(path: Path, size: Size = None, pix_fmt: Optional[str] = None,
         **options) -> dict:
    """What the program would read of `path`, as ``--info=json`` says it:
    a dictionary with ffprobe's keys where it has them (width, height,
    pix_fmt, color_range, chroma_location, nb_frames, r_frame_rate...),
    what came from the file's name, and what the first frame's samples
    suggest."""
    source, input_ = _source(path, size, pix_fmt, options)
    try:
        return json.loads(source.info_json())
    finally:
        input_.close()


def compare(a: Path, b: Path, size: Size = None, pix_fmt: Optional[str] = None,
            frames: Union[None, int, str, range] = None,
            metrics: str = "psnr,ssim", jobs: Optional[int] = None,
            **options) -> dict:
    """How far apart `a` and `b` are, frame by frame, as ``--compare`` and
    its JSON report give it: ``{"frames": [{"frame": 0, "psnr": {"y": ...,
    "u": ..., "v": ..., "all": ...}, "ssim": {...}}, ...], "pooled":
    {"psnr": {"mean": {...}, "min": {...}, "harmonic_mean": {...}}, ...},
    "first_difference": {...} or None}``. PSNR and SSIM as ffmpeg's psnr
    and ssim filters compute them (infinite PSNR for identical planes).
    `b` is read in `a`'s form, size and frames. `frames` is a frame
    number, a ``range``, ``"A-B"`` or ``"all"`` (frame 0 by default);
    `jobs` frames are compared at once (one per processor by default)."""
    first, second = _Input(a), _Input(b)
    try:
        words = [f"--compare={second.operand}", f"--metrics={metrics}"]
        if isinstance(frames, range):
            if frames.step != 1 or len(frames) == 0:
                raise Error("frames to compare run in a range of step 1")
            words.append(f"--frame={frames.start}-{frames.stop - 1}")
        elif frames is not None:
            words.append(f"--frame={frames}")
        words += _words(first, size, pix_fmt, options)
        return _planejoin.compare(words, int(jobs or 0))
    finally:
        first.close()
        second.close()
