// The quick .kno reader against the general one on the same bytes: a text that the quick one
// takes must open with the general one to the same document (the same saved text, which gives
// every cell's value to the bit). The bytes are also read as one JSON number, which must come
// out as the standard library reads the same characters. A difference prints what differs and
// stops with a crash, which libFuzzer reports with the input.
#include "host/engine/kno/json_reader.h"
#include "host/engine/kno/kno.h"
#include "host/engine/kno/kno_fast.h"

#include "runtime/errors.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void readersDiffer(const std::string& what, std::string_view text) {
    std::fprintf(stderr, "kno_diff_fuzz: %s\nThe text:\n%.*s\n", what.c_str(), static_cast<int>(text.size()),
                 text.data());
    __builtin_trap();
}

void compareReaders(std::string_view text) {
    const auto quick = host::engine::readPlainKno(text);
    if (!quick) return;  // the general reader alone reads it, as parseKno does
    std::unique_ptr<host::engine::OutputDocument> general;
    try {
        general = host::engine::parseKnoGenerally(text, "fuzz.kno");
    } catch (const runtime::RuntimeError& error) {
        readersDiffer("the quick reader takes a text that the general one refuses: " + error.descriptionUtf8(), text);
    }
    const std::string quickText = host::engine::knoText(*quick), generalText = host::engine::knoText(*general);
    if (quickText != generalText)
        readersDiffer("the readers make different documents:\n" + quickText + "\nand\n" + generalText, text);
}

void compareNumber(std::string_view text) {
    double read = 0;
    std::size_t length = 0;
    try {
        host::engine::JsonReader json(text);
        read = json.number("");
        length = json.offset();
    } catch (const host::engine::JsonSyntaxError&) {
        return;
    } catch (const host::engine::JsonTypeError&) {
        return;
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    double expected = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + length, expected);
    if (error == std::errc::result_out_of_range) return;  // gives no value, where the reader gives zero or refuses
    if (error != std::errc() || end != text.data() + length ||
        std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(expected))
        readersDiffer("the number is read otherwise than the standard library reads it", text.substr(0, length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareReaders(text);
    compareNumber(text);
    return 0;
}
