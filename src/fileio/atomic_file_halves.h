// What the POSIX and Win32 halves of the atomic writer give to the part they share
// (atomic_file.cpp), and what it gives them. For those three files alone.
#pragma once

#include "fileio/atomic_file.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace fileio::detail {

// produce gives the bytes for the target, kept alive by the caller until the save returns.
using Produce = std::function<std::string_view(const std::string& target)>;

// The save itself, one per system.
Saved save(std::string_view path, const SaveRules& rules, const Produce& produce);

// Calls tryLock (true: locked; false: another holds it; it throws on any other failure) until it
// locks, or raises LockBusy naming the lock file once wait has passed. Polled rather than blocking:
// neither system bounds a blocking wait for a file lock, and a writer that waits without end hangs
// the program that asked for the change.
void waitForLock(const std::function<bool()>& tryLock, std::chrono::milliseconds wait, const std::string& lockName);

// Removes what remove() removes at the end of its scope unless keep() came first: the temporary
// file of a save that failed on the way goes, one that the rename took over stays.
template <class Remove>
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(Remove remove) : remove_(std::move(remove)) {}
    ~RemovedUnlessKept() {
        if (!kept_) remove_();
    }
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void keep() { kept_ = true; }

private:
    Remove remove_;
    bool kept_ = false;
};

}  // namespace fileio::detail
