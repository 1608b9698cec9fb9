// The start of a Qt applet that takes no arguments: asked for usage or the version it answers on
// the terminal, where no display is needed, and ends; any other argument is refused.
#pragma once

#include <QCoreApplication>

#include <memory>

namespace platform::qt {

struct AppletCommandLine {
    const char* name;         // the program's name, as the refusal names it
    const char* description;  // what --help says the program does
    void (*applyIdentity)();  // the application's name and version, before --version reads them
};

// The application object for the applet's window (a QApplication), or nullptr when an argument
// was refused: the program then ends with status 2. --help and --version end the program here.
std::unique_ptr<QCoreApplication> startApplet(int& argc, char* argv[], const AppletCommandLine& commandLine);

}  // namespace platform::qt
