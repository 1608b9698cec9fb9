// The three error stances of the applets, and ending the program at once.
//
// - ignore errors step by step: each step is one unit; an error skips the rest of that step only;
// - catch in one handler for a whole click;
// - let pass: the error leaves the handler and reaches the toolkit's dispatcher, which shows the
//   standard unhandled-error message and ends the program.
//
// Running out of memory is the platform's run-time error "Out of memory" (7) under each stance:
// an allocation that fails in a step is ignored, caught or shown as any other error would be.
//
// Ending the program is not an error: it unwinds the running handler through every stance, and
// the dispatcher then closes the window and leaves the event loop.
#pragma once

#include "runtime/errors.h"

#include <new>
#include <utility>

namespace runtime {

// Thrown by endProgram(). Deliberately not a std::exception and not a RuntimeError, so that no
// error handler of an applet can catch it.
struct ProgramEnded {};

[[noreturn]] void endProgram();

// One unit of an ignore-errors procedure.
template <class Step>
void ignoreErrors(Step&& step) {
    try {
        std::forward<Step>(step)();
    } catch (const RuntimeError&) {
        // The stance of the procedure: the failure skips the rest of this step only.
    } catch (const std::bad_alloc&) {
        // Out of memory, skipped like any other error of the step.
    }
}

// A whole handler under one error handler. Gives true when the body ran to its end.
template <class Body, class Handler>
bool catchErrors(Body&& body, Handler&& handler) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const RuntimeError& error) {
        std::forward<Handler>(handler)(error);
        return false;
    } catch (const std::bad_alloc&) {
        std::forward<Handler>(handler)(RuntimeError(ErrorCode::OutOfMemory));
        return false;
    }
}

}  // namespace runtime
