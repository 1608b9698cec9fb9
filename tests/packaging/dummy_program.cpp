// Stands in for a program, so that tessaly_program() is checked before the applets exist: it must
// compile against the generated identity header as a main() would use it.
#include "packaging_dummy_identity.h"

#include <cstdio>

int main() {
    std::printf("%s %s %s (%s)\n", identity::productName, identity::internalName, identity::version,
                identity::desktopFileName);
    return 0;
}
