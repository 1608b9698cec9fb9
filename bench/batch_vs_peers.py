"""The host's whole batch job beside its peers on the same data files, its start and its peak memory.

usage: batch_vs_peers.py --host KESTRUM_HOST --write-data WRITE_BENCH_DATA --bare-program BARE
                         [--peers-dir DIR] [--runs N] [--json OUT] [--pandas-python PYTHON]
                         [--shapes CASESxVARIABLES,...] [--earlier-host KESTRUM_HOST]

For each shape (1,000,000 x 7 and 10,000,000 x 7; 5 % of the cells missing) writes the data file
with write_bench_data, then times, alternately and best of N runs each, on two cores of those
this process may run on (taskset, where it is installed):
- the batch job `kestrum-host --data F --run C --save O.kno`: CORRELATIONS of every variable,
  pairwise, the process from its start to its exit;
- each peer that can be had, its own work timed inside its script (the interpreter's start and
  the library's load left out): pandas' read_csv + DataFrame.corr (pandas_corr.py; Debian's
  python3-pandas), polars' read_csv + pearson_corr of each pair and DuckDB's read_csv + a corr
  aggregate per pair (node_peer_corr.js; the npm packages nodejs-polars and @duckdb/node-api,
  installed into DIR when npm is present).
Each peer's coefficients are compared with the batch job's, so a fast wrong answer does not pass.
The batch job's peak memory (its maximum resident set) is held against the data as doubles
(cases x variables x 8 bytes) plus the file's size.

The batch job's start: the batch job on a data file of ten cases beside BARE, a C++ program that
reads the commands and writes a file, best of many runs each.

--earlier-host times an earlier build's batch job beside this one's, alternately on the same files:
a before and after measured in one run with the peers.

A peer that is missing is skipped with a message; the rest still runs. Standard library only.
"""
import argparse
import json
import math
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

# Both sides sum in their own order; far below any figure that a table shows.
AGREEMENT = 1e-9
HERE = os.path.dirname(os.path.abspath(__file__))
NODE_PEERS = {"polars": "nodejs-polars", "duckdb": "@duckdb/node-api"}
DEFAULT_SHAPES = "1000000x7,10000000x7"


def commands_for(names):
    return f"CORRELATIONS /VARIABLES={' '.join(names)}\n  /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .\n"


def two_cores():
    """Two cores of those this process may run on, and how many it may run on."""
    cores = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    return cores[:2], len(cores) or os.cpu_count()


def run_measured(argv, env=None):
    """Runs argv to its end; returns (wall seconds, peak resident bytes, exit status, stderr).

    os.wait4 gives this child's own maximum resident set; RUSAGE_CHILDREN would give the largest
    of every child waited for so far, the data writer's included.
    """
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        errors.seek(0)
        message = errors.read().decode("utf-8", "replace").strip()
    return seconds, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status), message


def find_pandas_python(preferred):
    """An interpreter that imports pandas: the one asked for, this one, or the system's."""
    candidates = [preferred] if preferred else [sys.executable, "/usr/bin/python3"]
    for python in candidates:
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import pandas"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def node_peers(folder):
    """The node peers that can run, installed into folder when missing; and a message for each that cannot."""
    node, npm = shutil.which("node"), shutil.which("npm")
    if node is None:
        return None, {name: "skipped: node is not installed" for name in NODE_PEERS}
    modules = os.path.join(folder, "node_modules")
    missing = [package for package in NODE_PEERS.values() if not os.path.exists(os.path.join(modules, package, "package.json"))]
    if missing and npm is None:
        return None, {name: f"skipped: npm is not installed, so {package} could not be installed"
                      for name, package in NODE_PEERS.items() if package in missing}
    if missing:
        os.makedirs(folder, exist_ok=True)
        print(f"batch_vs_peers: installing {' '.join(missing)} into {folder} with npm")
        installed = subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", *missing],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if installed.returncode != 0:
            reason = installed.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or ["?"]
            return modules, {name: f"skipped: npm could not install {package} ({reason[0]})"
                             for name, package in NODE_PEERS.items() if package in missing}
    native = polars_native_package()
    if native and not os.path.exists(os.path.join(modules, native, "package.json")) and npm is not None:
        # npm leaves polars' own program out where node is older than the one that it names,
        # though it runs; asked for by name, it is installed. (The folder's package.json, which
        # npm writes, keeps the packages installed before.)
        with open(os.path.join(modules, "nodejs-polars", "package.json"), encoding="utf-8") as package:
            version = json.load(package)["version"]
        subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", f"{native}@{version}"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return modules, {}


def polars_native_package():
    """The name of polars' compiled part for this machine, where it is a Linux one with the GNU C library."""
    machine = platform.machine().lower()
    arch = {"x86_64": "x64", "amd64": "x64", "aarch64": "arm64", "arm64": "arm64"}.get(machine)
    if sys.platform != "linux" or arch is None or platform.libc_ver()[0] != "glibc":
        return None
    return f"nodejs-polars-linux-{arch}-gnu"


def data_shape(path):
    """(cases, variable names) of a data file: its rows after the header, and the header's names."""
    with open(path, "rb") as data:
        header = data.readline()
        cases = sum(chunk.count(b"\n") for chunk in iter(lambda: data.read(1 << 20), b""))
    return cases, header.decode("utf-8").strip().split(",")


def kno_coefficients(path):
    """The Pearson r block of the first "Correlations" table of a .kno file, by variable."""
    with open(path, encoding="utf-8-sig") as kno:
        document = json.load(kno)
    for item in document["items"]:
        if item.get("type") == 5 and item.get("label") == "Correlations":
            table = item["table"]
            columns = table["columns"]
            width = len(columns)
            cells = table["cells"]
            return columns, [[cells[row * width + column][0] for column in range(width)] for row in range(width)]
    raise ValueError(f"{path} holds no Correlations table")


def largest_difference(ours, theirs):
    """The largest absolute difference of two matrices; NaN where only one side has a number."""
    largest = 0.0
    for our_row, their_row in zip(ours, theirs):
        for our, their in zip(our_row, their_row):
            our_missing = our is None or (isinstance(our, float) and math.isnan(our))
            their_missing = their is None or (isinstance(their, float) and math.isnan(their))
            if our_missing != their_missing:
                return math.nan
            if not our_missing:
                largest = max(largest, abs(our - their))
    return largest


def megabytes(count):
    return count / 1e6


class Peer:
    def __init__(self, name, argv, env):
        self.name, self.argv, self.env = name, argv, env
        self.runs, self.version, self.variables, self.coefficients = [], None, None, None

    def run(self, pin, result_file):
        seconds, peak, status, message = run_measured(pin + self.argv + [result_file], self.env)
        if status != 0:
            first_lines = " / ".join(message.splitlines()[:2])
            raise RuntimeError(f"{self.name} failed (exit status {status}): {first_lines}")
        with open(result_file, encoding="utf-8") as figures:
            measured = json.load(figures)
        self.version = measured.get("version") or measured.get("pandas")
        self.variables, self.coefficients = measured["variables"], measured["coefficients"]
        self.runs.append({"seconds": measured["seconds"], "script_seconds": seconds, "peak_bytes": peak})


def measure_shape(options, folder, cases, variables, pin, peers_of):
    data_file = os.path.join(folder, f"bench-{cases}x{variables}.csv")
    commands_file = os.path.join(folder, "commands.txt")
    output_file = os.path.join(folder, "out.kno")
    peer_result = os.path.join(folder, "peer.json")
    written = subprocess.run([options.write_data, data_file, str(cases), str(variables)])
    if written.returncode != 0:
        raise RuntimeError(f"write_bench_data failed for {cases} x {variables}")
    counted, names = data_shape(data_file)
    with open(commands_file, "w", encoding="utf-8") as commands:
        commands.write(commands_for(names))
    file_bytes = os.path.getsize(data_file)
    shape = {"cases": counted, "variables": len(names), "file_bytes": file_bytes,
             "memory_bound_bytes": counted * len(names) * 8 + file_bytes, "peers": {}}
    peers = peers_of(data_file)
    runs = max(1, options.runs if cases <= 2_000_000 else (options.runs + 1) // 2)
    batch_runs, earlier_runs = [], []

    def run_batch(host, output, what, into):
        seconds, peak, status, message = run_measured(
            pin + [host, "--data", data_file, "--run", commands_file, "--save", output])
        if status != 0:
            raise RuntimeError(f"{what} failed (exit status {status}): {message}")
        into.append({"seconds": seconds, "peak_bytes": peak})

    for run in range(runs):
        # The first job after the peers meets the memory they left; the two builds take turns at it.
        if options.earlier_host and run % 2 == 1:
            run_batch(options.earlier_host, output_file + ".earlier", "the earlier batch job", earlier_runs)
        run_batch(options.host, output_file, "the batch job", batch_runs)
        if options.earlier_host and run % 2 == 0:
            run_batch(options.earlier_host, output_file + ".earlier", "the earlier batch job", earlier_runs)
        for peer in list(peers):
            try:
                peer.run(pin, peer_result)
            except (RuntimeError, OSError, ValueError) as error:
                print(f"batch_vs_peers: {error}", file=sys.stderr)
                shape["peers"][peer.name] = {"skipped": f"failed: {str(error)[:200]}"}
                peers.remove(peer)
    shape["batch"] = {"seconds": min(run["seconds"] for run in batch_runs),
                      "peak_bytes": max(run["peak_bytes"] for run in batch_runs), "runs": batch_runs}
    if earlier_runs:
        shape["earlier_batch"] = {"seconds": min(run["seconds"] for run in earlier_runs),
                                  "peak_bytes": max(run["peak_bytes"] for run in earlier_runs), "runs": earlier_runs}
    os.remove(data_file)
    ours_variables, ours = kno_coefficients(output_file)
    print(f"{counted:,} x {len(names)} ({megabytes(file_bytes):.0f} MB): batch job best "
          f"{shape['batch']['seconds'] * 1e3:.0f} ms of {runs}, peak memory "
          f"{megabytes(shape['batch']['peak_bytes']):.1f} MB (bound {megabytes(shape['memory_bound_bytes']):.1f} MB)")
    for peer in peers:
        if [name.lower() for name in ours_variables] != [name.lower() for name in peer.variables]:
            difference = math.nan
        else:
            difference = largest_difference(ours, peer.coefficients)
        figures = {"seconds": min(run["seconds"] for run in peer.runs),
                   "script_seconds": min(run["script_seconds"] for run in peer.runs),
                   "peak_bytes": max(run["peak_bytes"] for run in peer.runs), "version": peer.version,
                   "largest_difference": difference, "agree": difference <= AGREEMENT}
        shape["peers"][peer.name] = figures
        print(f"  {peer.name} {peer.version}: best {figures['seconds'] * 1e3:.0f} ms of its own work "
              f"(whole script {figures['script_seconds'] * 1e3:.0f} ms), coefficients "
              + (f"agree (largest difference {difference:.1e})" if figures["agree"] else f"DIFFER ({difference})"))
    agreeing = {name: figures for name, figures in shape["peers"].items() if figures.get("agree")}
    if agreeing:
        best = min(agreeing, key=lambda name: agreeing[name]["seconds"])
        shape["best_peer"] = best
        shape["ratio"] = shape["batch"]["seconds"] / agreeing[best]["seconds"]
        print(f"  batch job / best peer ({best}): {shape['ratio']:.3f}")
    if "earlier_batch" in shape:
        earlier = shape["earlier_batch"]
        line = (f"  the earlier build's batch job: best {earlier['seconds'] * 1e3:.0f} ms, peak memory "
                f"{megabytes(earlier['peak_bytes']):.1f} MB; this one's time / its: "
                f"{shape['batch']['seconds'] / earlier['seconds']:.3f}")
        if "ratio" in shape:
            line += f"; its / best peer: {earlier['seconds'] / agreeing[best]['seconds']:.3f}"
        print(line)
    return shape


def measure_start(options, folder, pin, runs=25):
    """The batch job on ten cases beside the bare program: best of runs each, in milliseconds."""
    data_file = os.path.join(folder, "small.csv")
    commands_file = os.path.join(folder, "commands.txt")
    subprocess.run([options.write_data, data_file, "10", "7"], check=True)
    _, names = data_shape(data_file)
    with open(commands_file, "w", encoding="utf-8") as commands:
        commands.write(commands_for(names))
    batch, bare = math.inf, math.inf
    for _ in range(runs):
        seconds, _, status, message = run_measured(
            pin + [options.host, "--data", data_file, "--run", commands_file, "--save", os.path.join(folder, "small.kno")])
        if status != 0:
            raise RuntimeError(f"the batch job failed (exit status {status}): {message}")
        batch = min(batch, seconds)
        seconds, _, status, message = run_measured(pin + [options.bare_program, commands_file, os.path.join(folder, "bare.out")])
        if status != 0:
            raise RuntimeError(f"the bare program failed (exit status {status}): {message}")
        bare = min(bare, seconds)
    print(f"start: the batch job on ten cases best {batch * 1e3:.1f} ms, a bare C++ program {bare * 1e3:.1f} ms "
          f"(best of {runs} each)")
    return {"batch_ms": batch * 1e3, "bare_ms": bare * 1e3, "difference_ms": (batch - bare) * 1e3}


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--host", required=True, help="the kestrum-host program")
    arguments.add_argument("--write-data", required=True, help="the write_bench_data program")
    arguments.add_argument("--bare-program", required=True, help="the bare_program yardstick")
    arguments.add_argument("--peers-dir", help="where the node peers are installed (default: beside the json)")
    arguments.add_argument("--runs", type=int, default=5, help="runs of each side; the best counts")
    arguments.add_argument("--json", help="write the figures to this file for goal_report.py")
    arguments.add_argument("--pandas-python", help="the Python that has pandas (default: this one, then /usr/bin/python3)")
    arguments.add_argument("--shapes", default=DEFAULT_SHAPES, help=f"CASESxVARIABLES,... (default {DEFAULT_SHAPES})")
    arguments.add_argument("--earlier-host", help="an earlier build's kestrum-host, timed alternately with --host "
                                                  "on the same files, for a before and after")
    options = arguments.parse_args()

    cores, usable = two_cores()
    pin = ["taskset", "-c", ",".join(map(str, cores))] if shutil.which("taskset") and len(cores) == 2 else []
    result = {"cores": cores if pin else None, "usable_cores": usable, "shapes": [], "skipped": {}}
    print(f"batch_vs_peers: every run on " + (f"cores {cores[0]} and {cores[1]} (taskset)" if pin else
                                               f"the {usable} cores this process may use (no taskset)"))
    peer_env = dict(os.environ, POLARS_MAX_THREADS="2", PEER_THREADS="2", OMP_NUM_THREADS="2",
                    OPENBLAS_NUM_THREADS="2")
    pandas_python = find_pandas_python(options.pandas_python)
    if pandas_python is None:
        tried = options.pandas_python or f"{sys.executable}, /usr/bin/python3"
        result["skipped"]["pandas"] = (f"skipped: pandas is not installed ({tried} cannot import it; "
                                       f"on Debian: sudo apt-get install python3-pandas)")
    peers_dir = options.peers_dir or os.path.join(os.path.dirname(os.path.abspath(options.json or ".")), "peers")
    modules, node_skipped = node_peers(peers_dir)
    result["skipped"].update(node_skipped)
    for name, reason in result["skipped"].items():
        print(f"batch_vs_peers: {name} {reason}")

    def peers_of(data_file):
        peers = []
        if pandas_python:
            peers.append(Peer("pandas", [pandas_python, os.path.join(HERE, "pandas_corr.py"), data_file], peer_env))
        if modules:
            for name in NODE_PEERS:
                if name not in node_skipped:
                    peers.append(Peer(name, ["node", os.path.join(HERE, "node_peer_corr.js"), name, modules, data_file],
                                      peer_env))
        return peers

    with tempfile.TemporaryDirectory(prefix="batch-bench-") as folder:
        try:
            result["start"] = measure_start(options, folder, pin)
            for text in options.shapes.split(","):
                cases, variables = (int(part) for part in text.lower().split("x"))
                result["shapes"].append(measure_shape(options, folder, cases, variables, pin, peers_of))
        except (RuntimeError, subprocess.CalledProcessError) as error:
            print(f"batch_vs_peers: {error}", file=sys.stderr)
            return 1

    if options.json:
        with open(options.json, "w", encoding="utf-8") as figures:
            json.dump(result, figures, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
