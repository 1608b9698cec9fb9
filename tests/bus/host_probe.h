// A second view of the host, beside the client under test: its own connection to the same bus and
// the generated proxies, so that a test reads what the host holds (a cell's hidden state, a
// window's place) rather than what the client believes.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bus_tests {

inline constexpr char hostBusName[] = "org.kestrum.Host1";
inline constexpr char hostRootPath[] = "/org/kestrum/Host1";

// One table's hidden states, [row][column].
using HiddenCells = std::vector<std::vector<bool>>;

class HostProbe {
public:
    explicit HostProbe(const std::string& busAddress);

    // The objects that have the interface, by path, with that interface's properties.
    using Properties = std::map<std::string, sdbus::Variant>;
    std::map<std::string, Properties> objectsWith(const std::string& interface);
    // The one object that has the interface and whose property Path is the file; fails the test
    // and gives "" when there is none.
    std::string documentOfFile(const std::string& interface, const std::string& file);

    // Activates the first "Correlations" pivot table of the output document, reads every cell's
    // hidden state and deactivates it again.
    HiddenCells hiddenCells(const std::string& outputDocumentPath);

    // Opens the data file, runs the commands that many times into a new output document, saves it
    // as the .kno file and gives the number of items it holds.
    std::int32_t saveOutputFile(const std::string& dataFile, const std::string& commands, int runs,
                                const std::string& knoFile);

    sdbus::IConnection& connection() { return *connection_; }

private:
    std::unique_ptr<sdbus::IConnection> connection_;
};

}  // namespace bus_tests
