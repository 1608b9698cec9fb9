// The sample data files of the installation, made by our own seeded generator: personnel
// records with id, bdate and educ, jobtime, jobcat, minority, prevexp, salbegin and salary, with
// plausible relations and a few missing values. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::engine {

inline constexpr char employeeDataFileName[] = "Employee data.sav";
inline constexpr char bankDataFileName[] = "bank.sav";

struct SampleDataShape {
    std::uint64_t seed;
    int cases;
    double salaryScale;  // the two files' employers pay differently
};

inline constexpr SampleDataShape employeeDataShape{20240601, 474, 1.0};
inline constexpr SampleDataShape bankDataShape{19930715, 363, 0.85};

// The file's CSV text.
std::string sampleDataCsv(const SampleDataShape& shape);

// Writes both sample files into the folder (made when missing). Gives their paths.
std::vector<std::string> writeSampleData(std::string_view folder);

}  // namespace host::engine
