/*
 * Defines the object base's destructor and the throw that ends the program.
 */
#include "runtime/object.h"
#include "runtime/stances.h"

namespace runtime {

Object::~Object() = default;

void endProgram() { throw ProgramEnded{}; }

}  // namespace runtime
