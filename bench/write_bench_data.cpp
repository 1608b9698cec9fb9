// Writes the benchmarks' data file (1,000,000 x 7, 5 % missing, unless CASES and VARIABLES say
// otherwise) to the path given, so that the batch job and the peers that it is compared with
// read the same bytes as the engine's benchmarks.
#include "bench_data.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool countOf(const char* text, std::size_t& count) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    count = static_cast<std::size_t>(value);
    return end != text && *end == '\0' && value >= 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t cases = bench::caseCount, variables = bench::variableCount;
    if ((argc != 2 && argc != 4) || (argc == 4 && (!countOf(argv[2], cases) || !countOf(argv[3], variables)))) {
        std::cerr << "usage: write_bench_data FILE [CASES VARIABLES]\n";
        return 2;
    }
    const std::string text = bench::csvText(bench::correlatedColumns(cases, variables));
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
