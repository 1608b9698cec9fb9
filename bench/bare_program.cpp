// The yardstick of the batch job's start: a bare C++ program that reads a commands file and
// writes an output file, and does nothing else.
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text.size() << '\n';
    return out ? 0 : 1;
}
