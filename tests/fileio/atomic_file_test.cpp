// The atomic writer's own rules, on both systems: the temporaries' names and a save's long names.
// What a save does over links, pipes, owners and modes is tested through its callers
// (tests/host_engine/files_test.cpp, tests/regfile/).
#include "fileio/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each letter is two bytes of UTF-8, so the text has 2 * count bytes: 125 letters make 250.
std::string twoByteLetters(std::size_t count) {
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) letters += "\xc3\xa9";
    return letters;
}

bool cutsNoLetter(const std::string& name) {
    // After the leading dot, the kept part of a name of two-byte letters ends on a whole letter.
    const std::size_t mark = name.rfind(".save-");
    // The dot at index 0 is not part of the kept name, so mark - 1 bytes are kept. An even count
    // ends between letters; an odd one would end on the first byte of a pair.
    return (mark - 1) % 2 == 0;
}

TEST(ATemporaryName, FitsAFileNameAndTellsItsWriterWhateverTheTargetsLength) {
    for (std::size_t length = 0; length <= fileio::longestFileName; ++length) {
        // Both targets have the same length in bytes, except that an odd length makes the second
        // one byte shorter, as 255 gives 127 letters or 254 bytes.
        for (const std::string& target : {std::string(length, 'n'), twoByteLetters(length / 2)}) {
            const std::string name = fileio::temporaryName(target, 4194304, "AbC123");
            EXPECT_LE(name.size(), fileio::longestFileName) << length;
            // The writer's number must survive the shortening of a long target, since it is read
            // back from the name alone.
            EXPECT_EQ(fileio::writerOfTemporary(name), 4194304u) << name;
            EXPECT_EQ(name.front(), '.');
        }
        EXPECT_TRUE(cutsNoLetter(fileio::temporaryName(twoByteLetters(length / 2), 7, "AbC123"))) << length;
    }
}

// name becomes the suffix of the test's name, where GoogleTest takes only letters, digits and
// underscores; fileName is what is tested.
struct OtherName {
    const char* name;
    const char* fileName;
};

class ANameOfNoTemporary : public testing::TestWithParam<OtherName> {};

TEST_P(ANameOfNoTemporary, HasNoWriter) { EXPECT_EQ(fileio::writerOfTemporary(GetParam().fileName), std::nullopt); }

// The rows spoil the form of a temporary's name, mostly one part at a time: the leading dot, a
// process other than zero, a unique part of exactly six letters or digits, and the mark before the
// process.
const OtherName otherNames[] = {
    {"NotHidden", "out.kno.save-123-AbC123"},
    {"NoProcess", ".out.kno.save--AbC123"},
    {"ProcessZero", ".out.kno.save-0-AbC123"},
    {"ShortUnique", ".out.kno.save-123-AbC12"},
    {"LongUnique", ".out.kno.save-123-AbC1234"},
    {"UniqueWithADot", ".out.kno.save-123-AbC.23"},
    {"NoMark", ".out.kno-123-AbC123"},
    {"AUsersDraft", ".notes.save-draft"},
};

INSTANTIATE_TEST_SUITE_P(Table, ANameOfNoTemporary, testing::ValuesIn(otherNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AStaleTemporary, IsAGoneWritersAfterAMinuteAndAnyoneElsesAfterAnHour) {
    using std::chrono::seconds;
    // The flag is false for a writer that is gone. The same 61 seconds are enough for that one and
    // too few for the other.
    EXPECT_FALSE(fileio::temporaryIsStale(seconds(30), false));
    EXPECT_TRUE(fileio::temporaryIsStale(seconds(61), false));
    EXPECT_FALSE(fileio::temporaryIsStale(seconds(61), true));
    EXPECT_TRUE(fileio::temporaryIsStale(seconds(3601), true));
}

// Going through char8_t makes the path read the bytes as UTF-8; a plain std::string would be read
// in the system's code page on Windows.
fs::path pathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A save in a folder of its own, removed with everything in it.
class ASave : public testing::Test {
protected:
    ASave() {
        std::random_device random;
        folder = fs::temp_directory_path() / ("fileio-test-" + std::to_string(random()));
        fs::create_directories(folder);
    }
    // The overload with an error code does not throw, as an exception leaving a destructor would
    // end the test program.
    ~ASave() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string pathOf(const std::string& name) const { return utf8(folder / pathFromUtf8(name)); }

    static std::string bytesOf(const std::string& path) {
        std::ifstream file(pathFromUtf8(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // The listing includes dot files, so a temporary left behind shows up. Its order is
    // unspecified, hence the sort.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(utf8(entry.path().filename()));
        std::sort(found.begin(), found.end());
        return found;
    }

    void write(const std::string& name, std::chrono::minutes age) const {
        // The unnamed stream closes at the end of this statement, before the time is set; a later
        // flush would make the file new again.
        std::ofstream(pathFromUtf8(pathOf(name)), std::ios::binary) << "half";
        fs::last_write_time(pathFromUtf8(pathOf(name)), fs::file_time_type::clock::now() - age);
    }

    fs::path folder;
};

// A file name may have 255 bytes (Windows: UTF-16 units); the temporary beside it must fit too.
struct LongName {
    const char* name;
    std::string fileName;
    bool exists;
};

// ASave already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ASaveToALongName : public ASave, public testing::WithParamInterface<LongName> {};

TEST_P(ASaveToALongName, ReplacesItAndLeavesOnlyIt) {
    const std::string path = pathOf(GetParam().fileName);
    if (GetParam().exists) fileio::writeFileAtomically(path, "old");
    fileio::writeFileAtomically(path, "new");
    EXPECT_EQ(bytesOf(path), "new");
    EXPECT_EQ(names(), std::vector<std::string>{GetParam().fileName});
}

// The 238 byte name fits by itself, but the dot, the mark, the dash and the unique part add 14
// bytes, leaving room for a process of three digits at most. The last row has 250 + 5 = 255 bytes.
INSTANTIATE_TEST_SUITE_P(Table, ASaveToALongName,
                         testing::Values(LongName{"NewOf238Bytes", std::string(234, 'n') + ".kno", false},
                                         LongName{"NewOf255Bytes", std::string(251, 'n') + ".kno", false},
                                         LongName{"ExistingOf255Bytes", std::string(251, 'e') + ".kno", true},
                                         LongName{"ExistingOf255BytesInTwoByteLetters",
                                                  twoByteLetters(125) + "x.kno", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 4294967295 is no process on either system (POSIX: beyond any pid; Win32: not a multiple of 4).
TEST_F(ASave, ClearsTheStaleTemporariesOfEveryTargetInItsFolder) {
    // Two minutes is past the limit for a gone writer, and the target is not the one being saved.
    write(".other.kno.save-4294967295-Killed", std::chrono::minutes(2));
    write("." + std::string(230, 'l') + ".save-4294967295-Killed", std::chrono::minutes(2));
    write(".young.kno.save-4294967295-Young1", std::chrono::minutes(0));
    fileio::writeFileAtomically(pathOf("out.kno"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{".young.kno.save-4294967295-Young1", "out.kno"}));
}

TEST_F(ASave, ThatCannotGetItsBytesLeavesTheFileAsItWas) {
    const std::string path = pathOf("out.kno");
    fileio::writeFileAtomically(path, "old");
    // The return type must be written out, as a body that only throws would be deduced to return
    // void.
    EXPECT_THROW(fileio::replaceFile(path, [](const std::string&) -> std::string { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(bytesOf(path), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.kno"});
}

}  // namespace
