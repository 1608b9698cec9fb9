"""The host's whole batch job beside a pandas script on the same data file, and its peak memory.

usage: batch_vs_pandas.py --host KESTRUM_HOST --write-data WRITE_BENCH_DATA [--runs N] [--json OUT]
                          [--pandas-python PYTHON]

Writes the 1,000,000 x 7 data file (5 % of the cells missing) with write_bench_data, then times,
alternately and best of N runs each:
- the batch job `kestrum-host --data F --run C --save O.kno`: CORRELATIONS of the seven variables,
  pairwise, the process from its start to its exit;
- pandas' read_csv + DataFrame.corr on the same file (pandas_corr.py), timed inside the script, so
  that the interpreter's start and pandas' import do not count against pandas.
The goal is a batch job of at most 0.1 times pandas' time. The batch job's peak memory (its
maximum resident set) is held against the data as doubles (cases x variables x 8 bytes) plus the
file's size. Both sides' coefficients are compared, so a fast wrong answer does not pass.

Where pandas is missing (Debian: python3-pandas) the comparison is skipped with a message; the
batch job's time and memory are still measured. Standard library only.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

COMMANDS = ("CORRELATIONS /VARIABLES=educ jobtime jobcat minority prevexp salbegin salary\n"
            "  /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .\n")
RATIO_GOAL = 0.1
# Both sides sum in their own order; far below any figure that a table shows.
AGREEMENT = 1e-9
HERE = os.path.dirname(os.path.abspath(__file__))


def run_measured(argv, stdin=subprocess.DEVNULL):
    """Runs argv to its end; returns (wall seconds, peak resident bytes, exit status, stderr).

    os.wait4 gives this child's own maximum resident set; RUSAGE_CHILDREN would give the largest
    of every child waited for so far, the data writer's included.
    """
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        message = errors.read().decode("utf-8", "replace").strip()
    return seconds, usage.ru_maxrss * 1024, process.returncode, message


def find_pandas_python(preferred):
    """An interpreter that imports pandas: the one asked for, this one, or the system's."""
    candidates = [preferred] if preferred else [sys.executable, "/usr/bin/python3"]
    for python in candidates:
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import pandas"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def data_shape(path):
    """(cases, variables) of a data file: its rows after the header, and the header's names."""
    with open(path, "rb") as data:
        header = data.readline()
        cases = sum(chunk.count(b"\n") for chunk in iter(lambda: data.read(1 << 20), b""))
    return cases, header.count(b",") + 1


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
            return columns, [[cells[row * width + column][0] for column in range(width)]
                             for row in range(width)]
    raise ValueError(f"{path} holds no Correlations table")


def largest_difference(ours, theirs):
    """The largest absolute difference of two matrices; NaN where only one side has a number."""
    largest = 0.0
    for our_row, their_row in zip(ours, theirs):
        for our, their in zip(our_row, their_row):
            our_missing = our is None or (isinstance(our, float) and math.isnan(our))
            their_missing = their is None or math.isnan(their)
            if our_missing != their_missing:
                return math.nan
            if not our_missing:
                largest = max(largest, abs(our - their))
    return largest


def megabytes(count):
    return count / 1e6


def main():
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--host", required=True, help="the kestrum-host program")
    arguments.add_argument("--write-data", required=True, help="the write_bench_data program")
    arguments.add_argument("--runs", type=int, default=3, help="runs of each side; the best counts")
    arguments.add_argument("--json", help="write the figures to this file for goal_report.py")
    arguments.add_argument("--pandas-python", help="the Python that has pandas (default: this one, then /usr/bin/python3)")
    options = arguments.parse_args()

    result = {"ratio_goal": RATIO_GOAL, "pandas_skipped": None}
    with tempfile.TemporaryDirectory(prefix="batch-bench-") as folder:
        data_file = os.path.join(folder, "bench.csv")
        commands_file = os.path.join(folder, "commands.txt")
        output_file = os.path.join(folder, "out.kno")
        pandas_result = os.path.join(folder, "pandas.json")
        subprocess.run([options.write_data, data_file], check=True)
        with open(commands_file, "w", encoding="utf-8") as commands:
            commands.write(COMMANDS)
        cases, variables = data_shape(data_file)
        file_bytes = os.path.getsize(data_file)
        result.update(cases=cases, variables=variables, file_bytes=file_bytes,
                      memory_bound_bytes=cases * variables * 8 + file_bytes)

        pandas_python = find_pandas_python(options.pandas_python)
        if pandas_python is None:
            tried = options.pandas_python or f"{sys.executable}, /usr/bin/python3"
            result["pandas_skipped"] = (f"pandas is not installed ({tried} cannot import it), so the batch job "
                                        f"was not compared with it (on Debian: sudo apt-get install python3-pandas)")
            print(f"batch_vs_pandas: {result['pandas_skipped']}")

        batch_runs, pandas_runs = [], []
        for _ in range(max(1, options.runs)):
            seconds, peak, status, message = run_measured(
                [options.host, "--data", data_file, "--run", commands_file, "--save", output_file])
            if status != 0:
                print(f"batch_vs_pandas: the batch job failed (exit status {status}): {message}", file=sys.stderr)
                return 1
            batch_runs.append({"seconds": seconds, "peak_bytes": peak})
            if pandas_python:
                seconds, peak, status, message = run_measured(
                    [pandas_python, os.path.join(HERE, "pandas_corr.py"), data_file, pandas_result])
                if status != 0:
                    print(f"batch_vs_pandas: the pandas script failed (exit status {status}): {message}",
                          file=sys.stderr)
                    return 1
                with open(pandas_result, encoding="utf-8") as figures:
                    measured = json.load(figures)
                pandas_runs.append({"seconds": measured["seconds"], "script_seconds": seconds, "peak_bytes": peak})

        # What the program takes before it reads any data: its libraries and Qt's start.
        _, program_peak, _, _ = run_measured([options.host, "--help"])
        batch = {"seconds": min(run["seconds"] for run in batch_runs),
                 "peak_bytes": max(run["peak_bytes"] for run in batch_runs),
                 "program_peak_bytes": program_peak, "runs": batch_runs}
        result["batch"] = batch
        threads = os.environ.get("KESTRUM_THREADS") or f"the default for {os.cpu_count()} CPUs"
        print(f"batch job ({cases:,} x {variables}, {megabytes(file_bytes):.1f} MB, engine threads: {threads}): "
              f"best {batch['seconds'] * 1e3:.0f} ms of {len(batch_runs)}, "
              f"peak memory {megabytes(batch['peak_bytes']):.1f} MB "
              f"(bound {megabytes(result['memory_bound_bytes']):.1f} MB: data as doubles plus the file; "
              f"the program alone, kestrum-host --help, {megabytes(program_peak):.1f} MB)")

        if pandas_runs:
            pandas = {"seconds": min(run["seconds"] for run in pandas_runs),
                      "script_seconds": min(run["script_seconds"] for run in pandas_runs),
                      "peak_bytes": max(run["peak_bytes"] for run in pandas_runs),
                      "version": measured["pandas"], "runs": pandas_runs}
            ours_variables, ours = kno_coefficients(output_file)
            if [name.lower() for name in ours_variables] != [name.lower() for name in measured["variables"]]:
                difference = math.nan
            else:
                difference = largest_difference(ours, measured["coefficients"])
            result.update(pandas=pandas, ratio=batch["seconds"] / pandas["seconds"],
                          script_ratio=batch["seconds"] / pandas["script_seconds"],
                          largest_difference=difference, agree=difference <= AGREEMENT)
            print(f"pandas {pandas['version']} read_csv + corr: best {pandas['seconds'] * 1e3:.0f} ms "
                  f"(whole script {pandas['script_seconds'] * 1e3:.0f} ms), "
                  f"peak memory {megabytes(pandas['peak_bytes']):.1f} MB")
            print(f"batch job / pandas: {result['ratio']:.3f} (goal at most {RATIO_GOAL}); "
                  f"against the whole script {result['script_ratio']:.3f}")
            if result["agree"]:
                print(f"coefficients agree with pandas' (largest difference {difference:.1e})")
            else:
                print(f"batch_vs_pandas: the batch job's coefficients differ from pandas' "
                      f"(largest difference {difference}), so its time proves nothing", file=sys.stderr)

    if options.json:
        with open(options.json, "w", encoding="utf-8") as figures:
            json.dump(result, figures, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
