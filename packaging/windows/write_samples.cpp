// Writes the sample data files into a folder, for the Windows installer and zip that the cross
// build makes: a program of the build machine, so that no Windows program need run there. It
// takes only the engine's generator (sampleDataCsv), whose text is the same on every system.
//
//   write_samples FOLDER
#include "host/engine/data/sample_data.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_samples FOLDER\n");
        return 1;
    }
    using namespace host::engine;
    for (const auto& [name, shape] : {std::pair{employeeDataFileName, employeeDataShape},
                                      std::pair{bankDataFileName, bankDataShape}}) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << sampleDataCsv(shape);
        if (!file.flush()) {
            std::fprintf(stderr, "write_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
