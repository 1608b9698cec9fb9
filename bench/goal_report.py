"""The speed and memory goals after a bench run: each goal, its figure, its bound and whether it is met.

usage: goal_report.py ENGINE_BENCH_JSON [BATCH_JSON]

ENGINE_BENCH_JSON is engine_bench's --benchmark_out (JSON); BATCH_JSON is batch_vs_pandas.py's
--json. A figure that the run did not produce (a filter left its benchmark out, a part was
skipped) shows as not measured, never as met. Standard library only.
"""
import json
import math
import sys

AT_LEAST, AT_MOST = ">=", "<="


class Goal:
    def __init__(self, name, bound, direction, unit, figure=None, note=None, left=None):
        self.name, self.bound, self.direction, self.unit = name, bound, direction, unit
        self.figure, self.note, self.left = figure, note, left

    def met(self):
        if self.figure is None or math.isnan(self.figure):
            return None
        return self.figure >= self.bound if self.direction == AT_LEAST else self.figure <= self.bound


def engine_figure(benchmarks, family, threads, counter):
    """A counter of the benchmark family at that thread count, from Google Benchmark's JSON."""
    for entry in benchmarks:
        if entry.get("run_type") == "aggregate" or entry.get("error_occurred"):
            continue
        parts = entry.get("run_name", entry["name"]).split("/")
        arguments = dict(part.split(":", 1) for part in parts[1:] if ":" in part)
        if parts[0] == family and arguments.get("threads") == str(threads) and counter in entry:
            return float(entry[counter])
    return None


# What the profiles of the engine found still standing between a figure and its goal, printed for
# each goal that a run does not meet.
LEFT = {
    "read": "the cells themselves: the per-cell number parse is as before on one thread (digits and "
            "delimiters one at a time); the wide scans find the line ends, not the cells",
    "correlate": "arithmetic: with the working copy in L1 the tiles alone take about 6.9 ms of the "
                 "figure, 98 of 147 vector operations per 8 cases being the masked pair sums that "
                 "pairwise deletion needs; reading the columns adds about 2 ms",
    "kno": "numbers about a fifth, memory allocation about a fifth (the row and column labels, "
           "about 32 allocations a table), first touch of fresh memory, the file read (about 14 ms)",
    "batch": "the process's start: loading Qt's and the bus's libraries takes about 40 ms "
             "(kestrum-host --help alone), then the file read and the first touch of the columns",
    "memory": "the program itself (about 18 MB, kestrum-host --help) and a block of the file per "
              "reading thread (at most eight); KESTRUM_THREADS=2 keeps it near 76 MB",
}


def engine_goals(benchmarks):
    read, correlate, kno = ("ReadCsvFile1MCases7Variables", "CorrelationsPairwise1MCases7Variables",
                            "OpenKno100000Items")
    return [
        Goal("data file to columns, 1 thread", 0.5, AT_LEAST, "GB/s",
             engine_figure(benchmarks, read, 1, "GB/s"), left=LEFT["read"]),
        Goal("data file to columns, 2 threads", 1.0, AT_LEAST, "GB/s",
             engine_figure(benchmarks, read, 2, "GB/s"), left=LEFT["read"]),
        Goal("correlations 1,000,000 x 7 pairwise, 1 thread", 3.0, AT_MOST, "x stream",
             engine_figure(benchmarks, correlate, 1, "x_bound"), left=LEFT["correlate"]),
        Goal("correlations 1,000,000 x 7 pairwise, 2 threads", 2.0, AT_MOST, "x stream",
             engine_figure(benchmarks, correlate, 2, "x_bound"), left=LEFT["correlate"]),
        Goal(".kno open of 100,000 items, with the document", 0.5, AT_LEAST, "GB/s",
             engine_figure(benchmarks, kno, 1, "GB/s"), left=LEFT["kno"]),
        Goal("  the same, if a damaged file is still refused first", 1.0, AT_LEAST, "GB/s",
             engine_figure(benchmarks, kno, 1, "GB/s"), left=LEFT["kno"]),
    ]


def batch_goals(batch):
    ratio = Goal("batch job 1,000,000 x 7 / pandas read_csv + corr", batch.get("ratio_goal", 0.1) if batch else 0.1,
                 AT_MOST, "", left=LEFT["batch"])
    memory = Goal("batch job peak memory (data as doubles + file)", None, AT_MOST, "MB", left=LEFT["memory"])
    agreement = Goal("batch job's r beside pandas' (largest difference)", 1e-9, AT_MOST, "")
    if batch is None:
        for goal in (ratio, memory, agreement):
            goal.note = "batch_vs_pandas.py gave no figures"
        return [ratio, memory, agreement]
    memory.bound = batch["memory_bound_bytes"] / 1e6
    memory.figure = batch["batch"]["peak_bytes"] / 1e6
    if batch.get("pandas_skipped"):
        ratio.note = agreement.note = "skipped: pandas is not installed"
    else:
        ratio.figure = batch["ratio"]
        agreement.figure = batch["largest_difference"]
    return [ratio, memory, agreement]


def number(value, unit):
    if value is None:
        return "?"
    if math.isnan(value):
        return "nan"
    text = f"{value:.1e}" if 0 < abs(value) < 1e-3 else f"{value:.3g}" if abs(value) < 100 else f"{value:.0f}"
    return f"{text} {unit}".strip()


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8") as engine:
            engine_run = json.load(engine)
    except (OSError, ValueError) as error:
        print(f"goal_report: cannot read engine_bench's figures ({error}); run engine_bench with "
              f"--benchmark_out=FILE --benchmark_out_format=json", file=sys.stderr)
        return 1
    batch = None
    if len(sys.argv) == 3:
        try:
            with open(sys.argv[2], encoding="utf-8") as figures:
                batch = json.load(figures)
        except (OSError, ValueError) as error:
            print(f"goal_report: no batch job figures ({error})", file=sys.stderr)

    benchmarks = engine_run.get("benchmarks", [])
    goals = engine_goals(benchmarks) + batch_goals(batch)
    rows = [("Goal", "Figure", "Bound", "")]
    for goal in goals:
        met = goal.met()
        verdict = goal.note or ("not measured" if met is None else "met" if met else "NOT MET")
        rows.append((goal.name, "" if goal.figure is None else number(goal.figure, goal.unit),
                     f"{goal.direction} {number(goal.bound, goal.unit)}", verdict))
    widths = [max(len(row[column]) for row in rows) for column in range(3)]

    context = engine_run.get("context", {})
    simd = sorted({entry["label"] for entry in benchmarks if entry.get("label")})
    print()
    print(f"Goals ({context.get('num_cpus', '?')} CPUs, wide kernels: {', '.join(simd) or '?'}; "
          f"engine figures are the best run, the bounds measured in the same run):")
    for row in rows:
        print("  " + "  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " + row[3])
    left = [goal for goal in goals if goal.met() is False and goal.left]
    if left:
        print("What the profiles say is left, for each goal not met:")
        for goal in left:
            print(f"  {goal.name.strip()}: {goal.left}")
    counted = [goal.met() for goal in goals if goal.met() is not None]
    print(f"{sum(counted)} of {len(goals)} goals met" +
          (f", {len(goals) - len(counted)} not measured" if len(counted) < len(goals) else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
