"""The speed and memory goals after a bench run: each goal, its figure, its bound and whether it is met.

usage: goal_report.py ENGINE_BENCH_JSON [BATCH_JSON]

ENGINE_BENCH_JSON is engine_bench's --benchmark_out (JSON); BATCH_JSON is batch_vs_peers.py's
--json. A figure that the run did not produce (a filter left its benchmark out, a part was
skipped) shows as not measured, never as met. Standard library only.
"""
import json
import math
import os
import sys

AT_LEAST, AT_MOST = ">=", "<="
# The largest difference of a peer's coefficients from ours that still counts as the same answer.
AGREEMENT = 1e-9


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
    "read": "the cells first: with the file in the page cache and the columns' pages kept from the last "
            "reading, the cells take some 45 % of the reading's processor time (about 2.3 ns each with "
            "their bytes in the cache, half of it reading them 24 at a time in AVX-512 lanes), their "
            "spreading into the columns some 20 %, the copying of the file from the page cache some 16 %. "
            "The host's service keeps the blocks of the last file's columns for the next, and this "
            "benchmark with it; the first file of a process still has its columns' fresh pages zeroed by "
            "the system, some 40 % of its reading on two threads",
    "correlate": "the arithmetic first: with the columns in the third-level cache a case takes 3.5 to 4.7 ns "
                 "on one thread as the machine's speed moves, against this bound's 1.8 to 2.9 ns, for some "
                 "105 vector operations a step of eight cases at about one a cycle. A third of the time is "
                 "the columns' reading with each variable's deviations, sums and squares, a third the 21 "
                 "products, a quarter the rows of the missing cells (seven loads put together in one "
                 "register for each empty cell, some 7 cycles, however put together), the rest the counts; "
                 "from memory some 0.6 to 1.5 ns a case more, which fetching ahead at other distances, into "
                 "either cache level or from other loops (four passes ahead from the columns' reading too) "
                 "did not shorten",
    "correlate-wide": "arithmetic, not memory: a case of 200 variables has 19,900 pair products, which no "
                      "sum in doubles avoids; at one 8-lane multiply and one add a cycle that is some 2,500 "
                      "cycles a case, against some 220 to stream its 1,600 bytes at the bound measured: over "
                      "11 times the stream bound before anything else, so this bound cannot be reached here. "
                      "The products' kernel runs at that floor, about a third of the time; the rest is the "
                      "panels' reading of the columns (once for each group of 48), the sums over missing "
                      "cells, the pass's copy turned case by case, and the counts",
    "wide-parallel": "the task blocks: each thread takes whole blocks of 8,192 cases (12 here), so a core "
                     "that the machine slows leaves the other waiting at the end",
    "kno": "the cells: some 240 instructions a cell as callgrind counts them, about 100 of them the "
           "number (a 17-digit shortest form through the correctly rounded step), where the DOM parse "
           "builds no document; then the memory: three blocks an item, and the merging of the last "
           "document's freed blocks, which the allocator leaves to the next large request. The host's "
           "service, and this benchmark, keep the last document's pages for the next; the first "
           "document of a process takes every page afresh, some 60 % longer. In some whole runs of "
           "the benchmarks the open was as slow as without the pages kept, though it faulted in none: "
           "why is not yet known",
    "batch": "the data file's reading, the cells' parse above all (see the data file's goals); the "
             "start no longer counts",
    "start": "the libraries that the program loads before main()",
    "memory": "the program itself and a block of the file per reading thread (at most eight)",
}


def engine_goals(benchmarks):
    read, correlate, kno = ("ReadCsvFile1MCases7Variables", "CorrelationsPairwise1MCases7Variables",
                            "OpenKno100000Items")
    wide200, wide300 = "CorrelationsPairwise98304Cases200Variables", "CorrelationsPairwise98304Cases300Variables"
    one, two = engine_figure(benchmarks, wide300, 1, "ms"), engine_figure(benchmarks, wide300, 2, "ms")
    identical = engine_figure(benchmarks, wide300, 2, "identical")
    ours, anchor = engine_figure(benchmarks, kno, 1, "GB/s"), engine_figure(
        benchmarks, "SimdjsonDomParseKno100000Items", 1, "GB/s")
    goals = [
        Goal("data file to columns, 1 thread", 1.5, AT_LEAST, "GB/s",
             engine_figure(benchmarks, read, 1, "GB/s"), left=LEFT["read"]),
        Goal("data file to columns, 2 threads", 3.0, AT_LEAST, "GB/s",
             engine_figure(benchmarks, read, 2, "GB/s"), left=LEFT["read"]),
        Goal("correlations 1,000,000 x 7 pairwise, 1 thread", 2.0, AT_MOST, "x stream",
             engine_figure(benchmarks, correlate, 1, "x_bound"), left=LEFT["correlate"]),
        Goal("correlations 1,000,000 x 7 pairwise, 2 threads", 1.5, AT_MOST, "x stream",
             engine_figure(benchmarks, correlate, 2, "x_bound"), left=LEFT["correlate"]),
        Goal("correlations 98,304 x 200 pairwise, 1 thread", 2.0, AT_MOST, "x stream",
             engine_figure(benchmarks, wide200, 1, "x_bound"), left=LEFT["correlate-wide"]),
        Goal("correlations 98,304 x 200 pairwise, 2 threads", 1.5, AT_MOST, "x stream",
             engine_figure(benchmarks, wide200, 2, "x_bound"), left=LEFT["correlate-wide"]),
        Goal("correlations 98,304 x 300: 2 threads' speed / 1 thread's", 1.8, AT_LEAST, "x",
             None if one is None or two is None else one / two, left=LEFT["wide-parallel"]),
        Goal("  the same, bit-identical on 1 and 2 threads (1 = yes)", 1, AT_LEAST, "", identical),
        Goal(".kno open of 100,000 items (document built) / simdjson's DOM parse", 1.0, AT_LEAST, "x",
             None if ours is None or anchor is None else ours / anchor, left=LEFT["kno"]),
    ]
    if anchor is None:
        goals[-1].note = "not measured: no simdjson (Debian: libsimdjson-dev)" if ours is not None else None
    return goals


def batch_goals(batch):
    names = ("batch job 1,000,000 x 7 / best peer, 2 cores", "batch job 10,000,000 x 7 / best peer, 2 cores")
    if batch is None:
        goals = [Goal(name, 0.15, AT_MOST, "") for name in names]
        goals += [Goal("batch job start - a bare C++ program's", 5, AT_MOST, "ms"),
                  Goal("batch job peak memory (data as doubles + file)", None, AT_MOST, "MB")]
        for goal in goals:
            goal.note = "batch_vs_peers.py gave no figures"
        return goals
    goals = []
    shapes = {(shape["cases"], shape["variables"]): shape for shape in batch.get("shapes", [])}
    for name, key in zip(names, ((1_000_000, 7), (10_000_000, 7))):
        goal = Goal(name, 0.15, AT_MOST, "", left=LEFT["batch"])
        shape = shapes.get(key)
        if shape is None:
            goal.note = "not measured"
        elif "ratio" in shape:
            goal.figure = shape["ratio"]
            goal.name += f" ({shape['best_peer']})"
        else:
            goal.note = "no peer ran whose coefficients agree with ours"
        goals.append(goal)
    start = batch.get("start")
    goals.append(Goal("batch job start - a bare C++ program's", 5, AT_MOST, "ms",
                      start["difference_ms"] if start else None, left=LEFT["start"]))
    for key, shape in shapes.items():
        goals.append(Goal(f"batch job {key[0]:,} x {key[1]} peak memory (data as doubles + file)",
                          shape["memory_bound_bytes"] / 1e6, AT_MOST, "MB", shape["batch"]["peak_bytes"] / 1e6,
                          left=LEFT["memory"]))
    for key, shape in shapes.items():
        for peer, figures in sorted(shape["peers"].items()):
            if "skipped" in figures:
                goal = Goal(f"  {peer}'s r beside ours at {key[0]:,} x {key[1]}", AGREEMENT, AT_MOST, "")
                goal.note = figures["skipped"]
                goals.append(goal)
                continue
            goals.append(Goal(f"  {peer} {figures['version']}'s r beside ours at {key[0]:,} x {key[1]}"
                              f" ({figures['seconds'] * 1e3:.0f} ms against {shape['batch']['seconds'] * 1e3:.0f})",
                              AGREEMENT, AT_MOST, "", figures["largest_difference"]))
    for peer, reason in sorted(batch.get("skipped", {}).items()):
        goal = Goal(f"  {peer}'s r beside ours", AGREEMENT, AT_MOST, "")
        goal.note = reason
        goals.append(goal)
    return goals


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

    simd = sorted({entry["label"] for entry in benchmarks if entry.get("label")})
    # The engine sizes its pool by the cores that the process may run on, not the machine's.
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print()
    print(f"Goals ({usable} cores this process may run on, of the machine's {os.cpu_count()}; wide kernels: "
          f"{', '.join(simd) or '?'}; engine figures are the best run, the bounds measured in the same run):")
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
