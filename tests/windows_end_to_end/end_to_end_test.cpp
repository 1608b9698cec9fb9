// The Windows programs end to end under Wine: tessaly2 and pellany driven by their keys on a desktop of the
// tests' own, the host registered in the run's Wine prefix, its state read back by the checker
// (kestrum-check), and a screenshot of each state saved for a person to look at.
#include "win32_ui/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace win32test;

constexpr wchar_t tessaly2Title[] = L"Correlation Matrix Upper Diagonal";
constexpr wchar_t pellanyTitle[] = L"Find Last Index";
constexpr wchar_t questionTitle[] = L"Save files before continuing";
constexpr wchar_t openTitle[] = L"Choose Navigator File to Open";
// The host's windows (src/host/win32gui) as the applet leaves them after its first Remove.
constexpr wchar_t dataWindowClass[] = L"KestrumDataWindow";
constexpr wchar_t outputWindowClass[] = L"KestrumOutputWindow";
constexpr wchar_t dataWindowTitle[] = L"Employee data.sav - Kestrum Data";
constexpr wchar_t outputWindowTitle[] = L"Output1* (Designated) - Kestrum Output";
constexpr auto hostCallsLimit = 90s;  // the first activation of the host and the correlations under Wine

// The control of a design's entry: the designs' order (frmCorrtabl.h, wManWin.h).
constexpr int cmdRemove = platform::win32::firstControlId + 2;
constexpr int cmdRestore = platform::win32::firstControlId + 3;
constexpr int lblFileName = platform::win32::firstControlId + 1;
constexpr int lblIndex = platform::win32::firstControlId + 5;

std::wstring textOf(HWND window) {
    wchar_t text[512] = L"";
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

// ---- Processes -------------------------------------------------------------------------------------

// The checker's answer to one command, its lines ending in "\n".
std::string check(const std::string& command) { return win32test::check(TESSALY_KESTRUM_CHECK, command); }

// ---- Screenshots -------------------------------------------------------------------------------------

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void putChunk(std::string& png, const char* type, const std::string& data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    putBigEndian(png, crc32(typed));
}

// RGB rows as a PNG, stored without compression: a few lines instead of a deflater, for pictures of a few
// hundred kilobytes.
std::string png(int width, int height, const std::vector<unsigned char>& rgbRows) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
    putChunk(png, "IHDR", header);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        raw.append(reinterpret_cast<const char*>(&rgbRows[static_cast<std::size_t>(y) * width * 3]),
                   static_cast<std::size_t>(width) * 3);
    }
    std::string zlib = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? '\1' : '\0');
        zlib.push_back(static_cast<char>(length & 0xFF));
        zlib.push_back(static_cast<char>(length >> 8));
        zlib.push_back(static_cast<char>(~length & 0xFF));
        zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
        zlib.append(raw, at, length);
        if (at + length >= raw.size()) break;
    }
    putBigEndian(zlib, (b << 16) | a);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return png;
}

// The part of the desktop that shows the program's windows, with a margin, as <screenshots>/<name>.png.
void screenshot(const char* name, std::initializer_list<HWND> windows) {
    RECT area{};
    for (const HWND window : windows) {
        RECT rect{};
        if (window != nullptr && GetWindowRect(window, &rect)) UnionRect(&area, &area, &rect);
    }
    if (IsRectEmpty(&area)) return;
    InflateRect(&area, 16, 16);
    area.left = std::max(area.left, 0L);
    area.top = std::max(area.top, 0L);
    std::this_thread::sleep_for(300ms);  // the last paint
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)  // the DIB's rows are blue, green, red
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<const unsigned char*>(bits)[y * stride + x * 3 + (2 - c)];
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    CreateDirectoryW(windowsPath(TESSALY_SCREENSHOT_DIR).c_str(), nullptr);
    const std::wstring file =
        windowsPath(TESSALY_SCREENSHOT_DIR) + L"\\" + std::wstring(name, name + std::strlen(name));
    std::ofstream(std::filesystem::path(file + L".png"), std::ios::binary) << png(width, height, rgb);
    // For a person to look at: where it went, as the build's own path.
    std::printf("screenshot: %s/%s.png\n", TESSALY_SCREENSHOT_DIR, name);
}

// ---- The programs -------------------------------------------------------------------------------------

class AProgram : public testing::Test {
protected:
    AProgram() { useTestDesktop(); }
    ~AProgram() override {
        // Whatever the test left behind: the host is ended, so the next test starts afresh.
        if (check("running").starts_with("running")) check("shutdown");
    }
};

// "row,column" of every cell on or above the diagonal of each seven-row block of the 21 x 7 grid.
std::string upperDiagonalCells() {
    std::string cells;
    for (int row = 0; row < 21; ++row)
        for (int column = row % 7; column < 7; ++column)
            cells += std::to_string(row) + "," + std::to_string(column) + "\n";
    return cells;
}

TEST_F(AProgram, Tessaly2HidesTheUpperDiagonalShowsItAgainAndEndsTheHost) {
    Process program(windowsPath(TESSALY_TESSALY2_EXE), L"");
    ASSERT_TRUE(program.started());
    const HWND window = waitForWindow(platform::win32::windowClassName, tessaly2Title);
    ASSERT_NE(window, nullptr);
    screenshot("tessaly2-1-opened", {window});

    pressAltKey(window, L'm');
    const HWND question = waitForWindow(dialogClass, questionTitle);
    ASSERT_NE(question, nullptr);
    screenshot("tessaly2-2-save-files-question", {window, question});
    pressKey(question, VK_RETURN);
    // The click enables Restore a moment before it disables Remove: wait for both.
    const auto removed = [&] {
        return IsWindowEnabled(GetDlgItem(window, cmdRestore)) != FALSE &&
               IsWindowEnabled(GetDlgItem(window, cmdRemove)) == FALSE;
    };
    ASSERT_TRUE(waitFor(removed, hostCallsLimit));
    screenshot("tessaly2-3-upper-diagonal-removed", {window});
    // The host's windows stand where the applet placed them: the data window at the top, 500 x 400,
    // right of the applet; the output window at the left, 900 x 400, below it.
    const HWND dataWindow = waitForWindow(dataWindowClass, dataWindowTitle, 10s);
    const HWND outputWindow = waitForWindow(outputWindowClass, outputWindowTitle, 10s);
    ASSERT_NE(dataWindow, nullptr);
    ASSERT_NE(outputWindow, nullptr);
    RECT applet{}, data{}, output{};
    GetWindowRect(window, &applet);
    GetWindowRect(dataWindow, &data);
    GetWindowRect(outputWindow, &output);
    EXPECT_EQ(data.top, 0);
    EXPECT_EQ(data.right - data.left, 500);
    EXPECT_EQ(data.bottom - data.top, 400);
    EXPECT_GE(data.left, applet.right);
    EXPECT_EQ(output.left, 0);
    EXPECT_EQ(output.right - output.left, 900);
    EXPECT_EQ(output.bottom - output.top, 400);
    EXPECT_GE(output.top, applet.bottom);
    screenshot("kestrum-host-1-output-after-remove", {outputWindow});
    screenshot("kestrum-host-2-windows-after-remove", {window, dataWindow, outputWindow});
    EXPECT_EQ(check("table-size"), "21 7\n");
    const std::string hidden = check("hidden-cells");
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), '\n'), 84);
    EXPECT_EQ(hidden, upperDiagonalCells());

    pressAltKey(window, L's');
    ASSERT_TRUE(waitFor([&] { return IsWindowEnabled(GetDlgItem(window, cmdRemove)) != FALSE; }, hostCallsLimit));
    screenshot("tessaly2-4-upper-diagonal-restored", {window});
    EXPECT_EQ(check("hidden-cells"), "");
    screenshot("kestrum-host-3-output-after-restore", {outputWindow});

    pressAltKey(window, L'x');
    EXPECT_TRUE(program.ended(30s));
    EXPECT_EQ(check("wait-ended 20"), "ended\n");
}

TEST_F(AProgram, PellanyShowsTheLastIndexOfADocumentOfTwelveItems) {
    // A saved output document of twelve items.
    const std::wstring document = windowsPath(TESSALY_SCREENSHOT_DIR "/../twelve-items.kno");
    {
        std::ofstream file(std::filesystem::path(document), std::ios::binary);
        file << R"({"format":"kestrum-output","version":1,"items":[)";
        for (int item = 1; item <= 12; ++item)
            file << (item > 1 ? "," : "") << R"({"type":4,"label":"Item )" << item << R"(","text":"Text )" << item
                 << R"("})";
        file << "]}";
    }
    Process program(windowsPath(TESSALY_PELLANY_EXE), L"");
    ASSERT_TRUE(program.started());
    const HWND window = waitForWindow(platform::win32::windowClassName, pellanyTitle);
    ASSERT_NE(window, nullptr);
    screenshot("pellany-1-opened", {window});

    pressAltKey(window, L'r');
    const HWND question = waitForWindow(dialogClass, questionTitle);
    ASSERT_NE(question, nullptr);
    pressKey(question, VK_RETURN);
    const HWND open = waitForWindow(dialogClass, openTitle, hostCallsLimit);
    ASSERT_NE(open, nullptr);
    SendMessageW(GetDlgItem(open, 0x47c), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(document.c_str()));
    screenshot("pellany-2-open-dialog", {window, open});
    PostMessageW(open, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, lblIndex)) == L"11"; }, hostCallsLimit));
    EXPECT_NE(textOf(GetDlgItem(window, lblFileName)), L"[none]");
    screenshot("pellany-3-last-index-shown", {window});

    pressAltKey(window, L'x');
    EXPECT_TRUE(program.ended(30s));
    EXPECT_EQ(check("wait-ended 20"), "ended\n");
    DeleteFileW(document.c_str());
}

TEST_F(AProgram, HostStartedByAPersonOpensTheKnoInAWindowAndEndsWithIt) {
    const std::wstring document = windowsPath(TESSALY_SCREENSHOT_DIR "/../opened-by-a-person.kno");
    {
        std::ofstream file(std::filesystem::path(document), std::ios::binary);
        file << R"({"format":"kestrum-output","version":1,"items":[{"type":4,"label":"Greeting","text":"Hello"}]})";
    }
    // As the .kno file type's open verb runs it.
    Process host(windowsPath(TESSALY_KESTRUM_HOST_EXE), L"\"" + document + L"\"");
    ASSERT_TRUE(host.started());
    const HWND window = waitForWindow(outputWindowClass, L"opened-by-a-person.kno - Kestrum Output");
    ASSERT_NE(window, nullptr);
    screenshot("kestrum-host-4-opened-by-a-person", {window});
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(host.ended(20s));
    DeleteFileW(document.c_str());
}

}  // namespace
