"""The batch job's yardstick: read a data file with pandas and correlate every pair of its columns.

usage: pandas_corr.py DATA_FILE RESULT_JSON

Writes the seconds that read_csv and DataFrame.corr took together (the interpreter's start and
pandas' import left out) and the coefficients, so that the caller can check that both sides
computed the same matrix.
"""
import json
import sys
import time

import pandas


def main():
    data_file, result_file = sys.argv[1:3]
    start = time.perf_counter()
    frame = pandas.read_csv(data_file)
    matrix = frame.corr()  # Pearson, each pair over the cases where both are present
    seconds = time.perf_counter() - start
    with open(result_file, "w", encoding="utf-8") as result:
        json.dump({"seconds": seconds, "pandas": pandas.__version__,
                   "variables": [str(name) for name in matrix.columns],
                   "coefficients": matrix.values.tolist()}, result)


if __name__ == "__main__":
    main()
