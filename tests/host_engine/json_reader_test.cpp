#include "host/engine/kno/json_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace host::engine {
namespace {

// The reader takes quick ways to a number's double where they are exact; each must give the
// double that the standard library reads from the same characters. A number with more text after
// it is read another way (digits taken in blocks, with no check of the end) than one at the end.
void expectReadAsTheStandardLibraryReadsIt(const std::string& literal) {
    double expected = 0;
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    ASSERT_EQ(result.ec, std::errc()) << literal;
    for (const std::string& text : {literal, literal + ",\"0.123**\",false],[0.07292009124833433,\"0.073\",false]"}) {
        JsonReader json(text);
        const double read = json.number("");
        EXPECT_EQ(json.offset(), literal.size()) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

class AJsonNumber : public ::testing::TestWithParam<const char*> {};

TEST_P(AJsonNumber, ReadsAsTheStandardLibraryReadsIt) { expectReadAsTheStandardLibraryReadsIt(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, AJsonNumber,
    ::testing::Values("0", "-0", "-0.0", "7", "1e22", "1e23", "9007199254740992", "9007199254740993",
                      "9007199254740993e-22", "0.1", "0.30000000000000004", "0.07292009124833433",
                      "-0.028319191896976792", "-0.0069205878157163545", "8.364123285464718e-70",
                      "2.2250738585072011e-308", "4.9406564584124654e-324", "1.7976931348623157e308",
                      "123456789012345678901", "1.00000000000000011102230246251565404236316680908203125",
                      "1.00000000000000011102230246251565404236316680908203126", "1E+2", "1e-0",
                      "12345678901234567890e-40", "0.000000000000000000001"));

TEST(ManyJsonNumbers, ReadAsTheStandardLibraryReadsThem) {
    std::mt19937_64 random(7);
    char buffer[64];
    for (int i = 0; i < 20'000; ++i) {
        const std::uint64_t bits = (random() & ~(std::uint64_t{0x7FF} << 52)) | (random() % 0x7FF) << 52;  // finite
        const double value = std::bit_cast<double>(bits);
        expectReadAsTheStandardLibraryReadsIt(std::string(buffer, std::to_chars(buffer, buffer + 64, value).ptr));
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        expectReadAsTheStandardLibraryReadsIt(buffer);
        // Digits of any count, with the point and the exponent anywhere.
        std::string digits = std::to_string(1 + random() % 9);
        for (std::uint64_t count = random() % 24; count > 0; --count) digits.push_back(static_cast<char>('0' + random() % 10));
        if (const std::size_t point = random() % digits.size(); point > 0) digits.insert(point, ".");
        expectReadAsTheStandardLibraryReadsIt(digits + "e" + std::to_string(static_cast<int>(random() % 60) - 30));
    }
}

}  // namespace
}  // namespace host::engine
