// Object references with the platform's rules: a variable starts empty, using an empty one is
// "object variable not set", assignment replaces the reference, and taking an object as an
// interface that it lacks is a type mismatch.
#pragma once

#include "runtime/errors.h"

#include <memory>
#include <utility>

namespace runtime {

// Base of every object that a reference may hold: host objects, automation objects.
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();
};

template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::shared_ptr<T> object) : object_(std::move(object)) {}  // NOLINT: as a Set does
    template <class U>
    ObjectRef(const ObjectRef<U>& other) : object_(other.shared()) {}  // NOLINT: widening

    bool isNothing() const noexcept { return object_ == nullptr; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    T* operator->() const { return &get(); }
    T& operator*() const { return get(); }
    T& get() const {
        if (!object_) raise(ErrorCode::ObjectNotSet);
        return *object_;
    }
    const std::shared_ptr<T>& shared() const noexcept { return object_; }

    // Releases the reference (the platform's "Set x = Nothing").
    void release() noexcept { object_.reset(); }

    // Takes the object as another interface. An empty reference stays empty.
    template <class U>
    ObjectRef<U> as() const {
        if (!object_) return {};
        auto other = std::dynamic_pointer_cast<U>(object_);
        if (!other) raise(ErrorCode::TypeMismatch);
        return ObjectRef<U>(std::move(other));
    }

    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.object_ == b.object_; }

private:
    std::shared_ptr<T> object_;
};

}  // namespace runtime
