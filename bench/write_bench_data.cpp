// Writes the benchmarks' data file (1,000,000 x 7, 5 % missing) to the path given, so that the
// batch job and the script that it is compared with read the same bytes as the engine's benchmarks.
#include "bench_data.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_bench_data FILE\n";
        return 2;
    }
    const std::string text = bench::csvText(bench::correlatedColumns());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
        std::cerr << "write_bench_data: cannot write " << argv[1] << " (is the folder there, with room for "
                  << text.size() / 1'000'000 << " MB?)\n";
        return 1;
    }
    return 0;
}
