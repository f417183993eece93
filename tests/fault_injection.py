#!/usr/bin/python3
"""Makes the system fail under real runs of planejoin, one fault at a time.

Usage: fault_injection.py <planejoin binary> [K/N]

With K/N, only part K of N: every Nth scenario from the Kth on.

For each scenario (images of 66x34 with and without -ccir601 and with a
rounded matrix, of 600x400 read in turn and read ahead on a thread, and of
22000x4, whose row pairs are larger than
the output's usual block, short planes with and without sizes they fit (into a file, read ahead too), a
9x7 image cropped and a 65x49 one kept whole, an image into a pipe left
non-blocking, deep and 4:2:2/4:4:4 planes, frames of one raw, Y4M or p010
file, of plane files that hold many frames, and of a Y4M stream on standard
input, images into files as PPM and PNG, into a FIFO, a device and
through a link, every frame of a Y4M file and of a Y4M stream each into its
own file, every frame of a Y4M file one after another on standard output,
--help), the run's system calls are listed once with strace.
Then each openat, read, pread64, lseek, write (standard error aside),
close, mmap, fstat and lstat (newfstatat), readlink, faccessat2, poll,
fsync, rename, fchmod, clone (the process of a frame) and clone3 (the
thread that reads planes ahead) that
the program makes from main on, or on that thread, in any of its
processes, is failed in
turn with strace's fault injection, and the run is made again under
address-space limits rising from the least it starts with to the least it
succeeds with, so that the kernel refuses memory for real. Runs that
write files are made again under file-size limits (ulimit -f) from none to
one byte short of the image: each must end with status 1 and "File too
large", the files as the rules below say, never killed by SIGXFSZ.

A faulted run survives when it is not killed by a signal, and either ends
with status 0 and exactly the undisturbed output, or ends non-zero with a
message on standard error that names what failed: the system's text for
the error injected, or "out of memory". Where the image goes to a file
(--output), a file of that name (of each frame's name) exists before each
run: a run that fails must leave it as it was, one that succeeds must leave
the image there (with status 2, a whole image of the same size), and none
may leave a temporary file behind. Of many frames, a run that fails may
have written some frames: each file is then as it was or that frame's
whole image. What went into a FIFO cannot be taken back: its reader
must get the image from a run with status 0, a whole one with status 2;
and the FIFO, the device and the link named must be there as they were
after every run. A fault the run had no need to
notice (a plane file that fails to close, say) may also leave it exactly
as the undisturbed run, status, output and messages alike; a plane file
whose length cannot be had may leave it so without the advice of the sizes
the files fit, which their lengths give. Prints each
fault not survived and "N faults injected, N survived"; exits 1 unless all were survived, and 77
(skipped) where strace cannot trace here or cannot show call stacks.
"""
import errno
import os
import pathlib
import random
import fcntl
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

binary = os.path.realpath(sys.argv[1])
part, parts = (int(x) for x in (sys.argv[2] if len(sys.argv) > 2
                                else "1/1").split("/"))
strace = shutil.which("strace")

# The error each system call is failed with, and what the message must say.
INJECTED = {
    "openat": errno.EACCES,
    "read": errno.EIO,
    "pread64": errno.EIO,
    "lseek": errno.EIO,
    "write": errno.ENOSPC,
    "close": errno.EIO,
    "mmap": errno.ENOMEM,
    "newfstatat": errno.EIO,
    "readlink": errno.EIO,
    "readlinkat": errno.EIO,
    "faccessat2": errno.EACCES,
    "poll": errno.EIO,
    "fsync": errno.EIO,
    "rename": errno.EIO,
    "fchmod": errno.EPERM,
    "clone": errno.EAGAIN,
    "clone3": errno.EAGAIN,
}


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def make_planes(folder, base, width, height, y_bytes=None, keep=False,
                sample_bytes=1, chroma_scale=None):
    """Random planes; `chroma_scale` (columns, rows) divides the luma's
    size for even sizes of 4:2:2 (2, 1) and 4:4:4 (1, 1) planes."""
    rng = random.Random(f"{base}{width}x{height}")
    if chroma_scale is not None:
        across, down = chroma_scale
        luma = width * height * sample_bytes
        chroma = width // across * (height // down) * sample_bytes
    elif keep:
        luma = width * height
        chroma = (width + 1) // 2 * ((height + 1) // 2)
    else:
        even_width, even_height = width & ~1, height & ~1
        luma = even_width * even_height
        chroma = (width // 2) * (even_height // 2)
    planes = {"Y": luma if y_bytes is None else y_bytes, "U": chroma,
              "V": chroma}
    for suffix, size in planes.items():
        (folder / f"{base}.{suffix}").write_bytes(rng.randbytes(size))


def run(args, folder, prefix=(), limit=None, non_blocking=False,
        stdin_data=None, file_limit=None):
    """Runs planejoin with its output in a pipe (with non_blocking, one in
    non-blocking mode that is read late) and `stdin_data`, where given,
    through a pipe on its standard input, under an address-space limit and
    a file-size limit where given; returns the completed run."""
    def limit_memory():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        if file_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    env = dict(os.environ)
    while args and "=" in args[0] and not args[0].startswith("-"):
        name, value = args[0].split("=", 1)
        env[name] = value
        args = args[1:]
    command = [*prefix, binary, *args]
    outputs = output_files(args)
    for output in outputs:
        if output not in NODES:
            (folder / output).write_bytes(OLD_CONTENT)
    reader = FifoReader(folder / FIFO) if FIFO in outputs else None
    if not non_blocking:
        result = subprocess.run(command, cwd=folder, capture_output=True,
                                preexec_fn=limit_memory, check=False,
                                input=stdin_data, env=env)
        result.fifo_bytes = reader.finish() if reader else None
        result.file_problem = None
        if outputs and all(o in EXPECTED_IMAGE for o in outputs):
            result.file_problem = file_check(folder, outputs,
                                             result.returncode,
                                             result.fifo_bytes)
        return result
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    child = subprocess.Popen(command, cwd=folder, stdout=write_end,
                             stderr=subprocess.PIPE, preexec_fn=limit_memory,
                             env=env)
    os.close(write_end)
    time.sleep(0.1)
    pieces = []
    while piece := os.read(read_end, 1 << 16):
        pieces.append(piece)
    os.close(read_end)
    stderr = child.stderr.read()
    child.wait()
    return subprocess.CompletedProcess(command, child.returncode,
                                       b"".join(pieces), stderr)


def calls_from_main(args, folder, non_blocking, stdin_data):
    """The traced calls the program makes from main on, or on the thread it
    reads planes with, as (name, number among the calls of that name in its
    thread or process: strace counts injections so), writes to standard
    error left out."""
    trace = folder / "trace.txt"
    run(args, folder, prefix=(strace, "-f", "-k", "-qq", "-o", str(trace),
                               "-e", "trace=" + ",".join(INJECTED)),
        non_blocking=non_blocking, stdin_data=stdin_data)
    counts = {}
    events = []
    pending = {}  # each tracee's call that strace left unfinished
    current = None  # the call whose stack the next lines show
    for line in trace.read_text(errors="replace").splitlines():
        if line.startswith(" > "):
            if current is not None and ("(main+" in line or
                                        "(worker_thread_entry::run" in line):
                current["from_main"] = True
            continue
        fields = line.split(None, 1)
        if len(fields) < 2:
            continue
        tracee, call = fields
        if call.startswith("<..."):
            current = pending.pop(tracee, None)
            continue
        name = call.split("(", 1)[0]
        if "(" not in call or name not in INJECTED:
            current = None
            continue
        counts[tracee, name] = counts.get((tracee, name), 0) + 1
        arguments = call.split("(", 1)[1]
        current = {"name": name, "number": counts[tracee, name],
                   "to_stderr": name == "write" and
                   arguments.startswith("2,"),
                   "from_main": False}
        events.append(current)
        if "<unfinished ...>" in call:
            pending[tracee] = current
    if not any(e["from_main"] for e in events):
        skip("strace shows no call stacks here (-k)")
    # The same number in two tracees is one injection that fails both: none
    # where it would also fail a call of another tracee that is not to be
    # failed (the loader's, before main; a message to standard error).
    wanted = {(e["name"], e["number"]) for e in events
              if e["from_main"] and not e["to_stderr"]}
    spared = {(e["name"], e["number"]) for e in events
              if not e["from_main"] or e["to_stderr"]}
    return sorted(wanted - spared, key=lambda call: (call[1], call[0]))


def without_fits(messages):
    """Messages without the advice of the sizes the files fit."""
    return re.sub(rb"; it fits [^\n]*", b"", messages)


def survived(result, expected, said):
    """None when the run survived, else why not."""
    if result.returncode < 0:
        return f"killed by signal {-result.returncode}"
    if getattr(result, "file_problem", None):
        return result.file_problem
    if (result.returncode, result.stdout, result.stderr) == (
            expected.returncode, expected.stdout, expected.stderr):
        return None
    if (result.returncode, result.stdout, without_fits(result.stderr)) == (
            expected.returncode, expected.stdout,
            without_fits(expected.stderr)):
        return None
    if result.returncode == 0:
        if result.stdout != expected.stdout:
            return "status 0 with output unlike the undisturbed run's"
        return None
    message = result.stderr.decode(errors="replace")
    if not any(text in message for text in said):
        return f"status {result.returncode}, message does not say what " \
               f"failed: {message.strip()!r}"
    return None


def output_files(args):
    """The files a run's --output names: one, or (many frames, %d in the
    name) one for each of the scenarios' three frames."""
    output = next((a.split("=", 1)[1] for a in args
                   if a.startswith("--output=")), None)
    if output is None:
        return []
    if "%d" in output:
        return [output.replace("%d", str(k)) for k in range(3)]
    return [output]


def whole_image(content, expected):
    """Whether `content` is an image whole, of the expected one's size and
    form (its pixels may differ: those that could be read)."""
    if expected.startswith(b"\x89PNG"):
        return (content[:24] == expected[:24] and
                content.endswith(expected[-12:]))
    header = expected.split(b"\n", 3)[:3]
    return (len(content) == len(expected) and
            content.split(b"\n", 3)[:3] == header)


def file_check(folder, outputs, returncode, fifo_bytes):
    """None when the output files and the folder are as they must be after
    a run with --output, else why not."""
    left = sorted(str(p.relative_to(folder))
                  for p in folder.rglob(".planejoin-*"))
    if left:
        return f"temporary files left: {left}"
    many = len(outputs) > 1
    for output in outputs:
        expected_image = EXPECTED_IMAGE[output]
        path = folder / output
        if output == NULL_DEVICE:
            if not null_device_kept(path):
                return f"{output} is no longer the null device"
            continue
        if output == FIFO:
            if not stat.S_ISFIFO(os.lstat(path).st_mode):
                return f"{output} is no longer a FIFO"
            if returncode == 0 and fifo_bytes != expected_image:
                return f"the reader of {output} did not get the image"
            if returncode == 2 and not whole_image(fifo_bytes,
                                                   expected_image):
                return f"the reader of {output} got no whole image"
            continue
        if output == LINK and (not path.is_symlink() or
                               os.readlink(path) != LINK_TARGET):
            return f"{output} is no longer the link it was"
        content = path.read_bytes()
        if returncode == 0 and content != expected_image:
            return f"{output} is not the image"
        if returncode == 1 and content != OLD_CONTENT and not (
                many and whole_image(content, expected_image)):
            return f"a failed run changed {output}"
        # Status 2 (a plane that failed to read) is an image whole, its
        # pixels what could be read.
        if returncode == 2 and not whole_image(content, expected_image) and \
                not (many and content == OLD_CONTENT):
            return f"{output} is no whole image"
    return None


OLD_CONTENT = b"the file that was there before\n"
# Outputs that are no file of their own: a FIFO that a thread of this
# script reads, a node of the null device (the folder's own as root, who
# could replace /dev/null itself; a link to /dev/null otherwise), and a
# link to a file in another folder.
FIFO = "fifo.ppm"
NULL_DEVICE = "null-device"
NODES = (FIFO, NULL_DEVICE)
LINK, LINK_TARGET = "link.ppm", "linked/target.ppm"


class FifoReader:
    """Reads a FIFO on a thread of its own, as a program that waits for its
    writer does, until the writer closes it."""

    def __init__(self, path):
        self.path = path
        self.data = b""
        # A reader left waiting on a FIFO that was replaced can never be
        # woken: it must not keep the script from ending.
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        with open(self.path, "rb") as fifo:
            self.data = fifo.read()

    def finish(self):
        """What was read, once the writer is gone (None where the reader
        waits on still). A run that never opened the FIFO leaves the reader
        waiting for a writer: this script is one, with nothing to write."""
        self.thread.join(0.05)
        deadline = time.monotonic() + 10
        while self.thread.is_alive() and time.monotonic() < deadline:
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass  # the reader not yet waiting
            self.thread.join(0.05)
        return None if self.thread.is_alive() else self.data


def make_output_nodes(folder):
    """The FIFO, the null device's node and the link; whether the node
    could be made."""
    os.mkfifo(folder / FIFO)
    (folder / LINK_TARGET).parent.mkdir()
    os.symlink(LINK_TARGET, folder / LINK)
    if os.geteuid() != 0:
        os.symlink("/dev/null", folder / NULL_DEVICE)
        return True
    try:
        os.mknod(folder / NULL_DEVICE, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.close(os.open(folder / NULL_DEVICE, os.O_WRONLY))
        return True
    except OSError:
        return False  # a mount without devices, or no right to make them


def null_device_kept(path):
    """Whether the null device's node (or the link to it) is as made."""
    if os.geteuid() != 0:
        return path.is_symlink() and os.readlink(path) == "/dev/null" and \
            stat.S_ISCHR(os.stat("/dev/null").st_mode)
    node = os.lstat(path)
    return stat.S_ISCHR(node.st_mode) and node.st_rdev == os.makedev(1, 3)

# The image each --output scenario's undisturbed run leaves, by file name.
EXPECTED_IMAGE = {}


def address_space_sweep(args, folder, expected, non_blocking, stdin_data,
                        step=16384):
    """Runs under limits from the least the program starts with (the loader
    maps it, its library and its first thread) up to the least it succeeds
    with."""
    def started(limit):
        try:
            result = run(args, folder, limit=limit, non_blocking=non_blocking,
                         stdin_data=stdin_data)
        except OSError:
            return False  # the kernel refused to start it at all
        return result.returncode != 127  # the loader's status, never ours

    low, high = 0, 1 << 30
    while high - low > 4096:
        middle = (low + high) // 2 // 4096 * 4096
        if started(middle):
            high = middle
        else:
            low = middle
    results = []
    limit = high
    while True:
        result = run(args, folder, limit=limit, non_blocking=non_blocking,
                     stdin_data=stdin_data)
        results.append((limit, result))
        if (result.returncode == expected.returncode
                and result.stdout == expected.stdout) or limit > 1 << 30:
            return results
        limit += step


def file_size_sweep(args, folder, stdin_data):
    """Runs a scenario that writes files under file-size limits from none
    to one byte short of its largest image: each write past the limit
    fails with EFBIG (the signal it would raise is ignored)."""
    largest = max(len(image) for image in EXPECTED_IMAGE.values())
    results = []
    for file_limit in sorted({0, 1, 64, largest // 2, largest - 1}):
        results.append((file_limit, run(args, folder, stdin_data=stdin_data,
                                        file_limit=file_limit)))
    return results


def main():
    if strace is None:
        skip("strace is not installed")
    folder = pathlib.Path(tempfile.mkdtemp(prefix="planejoin-faults-"))
    try:
        probe = subprocess.run([strace, "-qq", "-o", "/dev/null", "true"],
                               capture_output=True, check=False)
        if probe.returncode != 0:
            skip("strace cannot trace here: " + probe.stderr.decode().strip())
        make_planes(folder, "pic", 66, 34)
        make_planes(folder, "big", 600, 400)
        make_planes(folder, "wide", 22000, 4)
        make_planes(folder, "short", 66, 34, y_bytes=1000)
        make_planes(folder, "odd", 9, 7)
        make_planes(folder, "kept", 65, 49, keep=True)
        make_planes(folder, "tall", 1024, 800)
        # Random two-byte samples: most lie above 10 bits, so the run warns
        # and ends with status 2.
        make_planes(folder, "deep", 66, 34, sample_bytes=2,
                    chroma_scale=(2, 2))
        make_planes(folder, "full16", 66, 34, sample_bytes=2,
                    chroma_scale=(1, 1))
        make_planes(folder, "half", 66, 34, chroma_scale=(2, 1))
        # Frames of one file, and plane files of many frames.
        rng = random.Random("frames")
        frame = 66 * 34 * 3 // 2
        (folder / "clip.yuv").write_bytes(rng.randbytes(3 * frame))
        y4m = b"YUV4MPEG2 W66 H34 F25:1 C420jpeg XCOLORRANGE=LIMITED\n" + \
            b"".join(b"FRAME\n" + rng.randbytes(frame) for _ in range(3))
        (folder / "clip.y4m").write_bytes(y4m)
        (folder / "p010.yuv").write_bytes(bytes(
            b & 0xc0 if i % 2 == 0 else b
            for i, b in enumerate(rng.randbytes(2 * 2 * frame))))
        make_planes(folder, "many", 66, 34 * 3)
        null_device = make_output_nodes(folder)
        # (arguments, output in a non-blocking pipe, standard input)
        scenarios = [(["pic", "66", "34"], False),
                     (["pic", "66", "34", "-ccir601"], False),
                     (["--matrix=bt709", "pic", "66", "34", "-c"], False),
                     (["big", "600", "400"], False),
                     (["PLANEJOIN_READING=ahead", "big", "600", "400"],
                      False),
                     (["PLANEJOIN_READING=ahead", "short", "66", "34",
                       "--output=out.ppm"], False),
                     (["wide", "22000", "4"], False),
                     (["short", "66", "34"], False),
                     (["pic", "66", "36"], False),
                     (["odd", "9", "7"], False),
                     (["--odd=keep", "kept", "65", "49"], False),
                     (["tall", "1024", "800"], True),
                     (["--pix-fmt=yuv420p10le", "deep", "66", "34"], False),
                     (["--pix-fmt=yuv444p16le", "full16", "66", "34", "-c",
                       "--out-depth=8"], False),
                     (["--pix-fmt=yuv422p", "half", "66", "34",
                       "--out-depth=16"], False),
                     (["clip.yuv", "66", "34", "--frame=2"], False),
                     (["clip.y4m", "--frame=1"], False),
                     (["--pix-fmt=p010le", "p010.yuv", "66", "34",
                       "--frame=1"], False),
                     (["many", "66", "34", "--frame=1"], False),
                     (["--one-file", "/dev/stdin", "--frame=1"], False, y4m),
                     (["pic", "66", "34", "--output=out.ppm"], False),
                     (["short", "66", "34", "--output=out.ppm"], False),
                     (["pic", "66", "34", "--output=out.png"], False),
                     (["--pix-fmt=yuv420p10le", "deep", "66", "34",
                       "--output=deep.png"], False),
                     (["clip.y4m", "--frame=all", "--jobs=2",
                       "--output=f%d.png"], False),
                     (["--one-file", "/dev/stdin", "--frame=all",
                       "--output=g%d.ppm"], False, y4m),
                     (["pic", "66", "34", f"--output={FIFO}"], False),
                     (["pic", "66", "34", f"--output={LINK}"], False),
                     (["clip.y4m", "--frame=all", "--jobs=2"], False),
                     (["--help"], False)]
        if null_device:
            scenarios.append((["pic", "66", "34", f"--output={NULL_DEVICE}"],
                              False))
        else:
            print("no null device node could be made here: its scenario "
                  "is left out")
        scenarios = scenarios[part - 1::parts]
        injected = {"calls": 0, "limits": 0, "file sizes": 0}
        failures = []
        for args, non_blocking, *piped in scenarios:
            stdin_data = piped[0] if piped else None
            EXPECTED_IMAGE.clear()
            expected = run(args, folder, non_blocking=non_blocking,
                           stdin_data=stdin_data)
            for output in output_files(args):
                EXPECTED_IMAGE[output] = (
                    expected.fifo_bytes if output == FIFO else
                    b"" if output == NULL_DEVICE else
                    (folder / output).read_bytes())
            for name, number in calls_from_main(args, folder, non_blocking,
                                                stdin_data):
                error = INJECTED[name]
                prefix = (strace, "-f", "-qq", "-o", "/dev/null", "-e",
                          f"inject={name}:error={errno.errorcode[error]}"
                          f":when={number}")
                said = [os.strerror(error), "out of memory"]
                result = run(args, folder, prefix=prefix,
                             non_blocking=non_blocking, stdin_data=stdin_data)
                injected["calls"] += 1
                why = survived(result, expected, said)
                if why:
                    failures.append(f"{' '.join(args)}: {name} #{number} "
                                    f"failed with {errno.errorcode[error]}: "
                                    f"{why}")
            # A file-size limit holds for files alone, not a FIFO or a
            # device.
            if EXPECTED_IMAGE and not non_blocking and \
                    not any(o in NODES for o in EXPECTED_IMAGE):
                for file_limit, result in file_size_sweep(args, folder,
                                                          stdin_data):
                    injected["file sizes"] += 1
                    why = survived(result, expected,
                                   [os.strerror(errno.EFBIG)])
                    if not why and result.returncode != 1:
                        why = f"status {result.returncode}, not 1"
                    if why:
                        failures.append(f"{' '.join(args)}: files limited to "
                                        f"{file_limit} bytes: {why}")
            for limit, result in address_space_sweep(args, folder, expected,
                                                     non_blocking, stdin_data):
                injected["limits"] += 1
                said = ["out of memory", os.strerror(errno.ENOMEM)]
                why = survived(result, expected, said)
                if why:
                    failures.append(f"{' '.join(args)}: address space "
                                    f"limited to {limit} bytes: {why}")
        for failure in failures:
            print(failure)
        total = sum(injected.values())
        print(f"{injected['calls']} system calls failed and "
              f"{injected['limits']} runs under address-space limits and "
              f"{injected['file sizes']} under file-size limits")
        print(f"{total} faults injected, {total - len(failures)} survived")
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


sys.exit(main())
