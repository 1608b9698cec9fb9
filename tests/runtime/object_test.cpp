/*
 * Checks a reference that may be empty: using it while empty raises an error instead of touching a
 * null pointer, and copies, base references and interface views share one object. The small
 * classes below supply an object with a second interface and one without. The literals 91 and 13
 * are the numbers raised for an empty reference and for a missing interface.
 */
#include "runtime/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace runtime {
namespace {

class Document : public Object {
public:
    virtual int count() const { return 12; }
};

// Not derived from Object, so getting here from a Document needs a cast across the object at run
// time, not a plain conversion to a base.
class Printable {
public:
    virtual ~Printable() = default;
    virtual int pages() const = 0;
};

class PrintableDocument : public Document, public Printable {
public:
    int pages() const override { return 3; }
};

template <class Use>
std::optional<std::int32_t> errorNumberOf(Use&& use) {
    try {
        use();
    } catch (const RuntimeError& error) {
        return error.number();
    }
    return std::nullopt;
}

TEST(AnObjectRef, StartsEmpty) {
    const ObjectRef<Document> document;
    EXPECT_TRUE(document.isNothing());
    EXPECT_FALSE(document);
}

TEST(AnEmptyObjectRef, RaisesObjectNotSetOnEveryUse) {
    const ObjectRef<Document> document;
    EXPECT_EQ(errorNumberOf([&] { document->count(); }), 91);
    EXPECT_EQ(errorNumberOf([&] { (*document).count(); }), 91);
    // get returns a reference and so cannot express "nothing"; it has to raise as well.
    EXPECT_EQ(errorNumberOf([&] { document.get(); }), 91);
}

// Emptiness is settled before the interface: no object means an empty result, not a type mismatch.
TEST(AnEmptyObjectRef, StaysEmptyWhenTakenAsAnotherInterface) {
    const ObjectRef<Document> document;
    EXPECT_TRUE(document.as<Printable>().isNothing());
}

TEST(AnObjectRef, TakenAsAnInterfaceTheObjectHasSharesTheObject) {
    const ObjectRef<Document> document(std::make_shared<PrintableDocument>());
    const ObjectRef<Printable> printable = document.as<Printable>();
    EXPECT_EQ(printable->pages(), 3);
    // With two bases the Printable part may lie at another address than the Document part, so the
    // pointer is cast back before the comparison.
    EXPECT_EQ(dynamic_cast<Document*>(&printable.get()), &document.get());
}

TEST(AnObjectRef, TakenAsAnInterfaceTheObjectLacksRaisesTypeMismatch) {
    const ObjectRef<Document> document(std::make_shared<Document>());
    EXPECT_EQ(errorNumberOf([&] { document.as<Printable>(); }), 13);
}

TEST(AnObjectRef, AssignedAnotherObjectReplacesAndReleasesTheFirst) {
    auto first = std::make_shared<Document>();
    const std::weak_ptr<Document> firstAlive = first;
    // The move leaves the reference as the sole owner; a copy kept here would hold the first
    // object alive and firstAlive would not expire.
    ObjectRef<Document> document(std::move(first));
    const std::shared_ptr<Document> second = std::make_shared<Document>();
    document = second;
    EXPECT_EQ(&document.get(), second.get());
    EXPECT_TRUE(firstAlive.expired());
}

// Equality means the same object: two separately made Documents differ although they behave alike.
TEST(AnObjectRef, CopiedReferencesTheSameObjectAndComparesEqual) {
    const ObjectRef<Document> document(std::make_shared<Document>());
    const ObjectRef<Document> copy = document;
    EXPECT_EQ(copy, document);
    EXPECT_FALSE(copy == ObjectRef<Document>(std::make_shared<Document>()));
}

TEST(AnObjectRef, WidenedToABaseReferencesTheSameObject) {
    const ObjectRef<PrintableDocument> document(std::make_shared<PrintableDocument>());
    const ObjectRef<Document> widened = document;
    EXPECT_EQ(&widened.get(), &document.get());
}

TEST(AnObjectRef, ReleasedIsEmptyAgain) {
    ObjectRef<Document> document(std::make_shared<Document>());
    document.release();
    EXPECT_TRUE(document.isNothing());
    EXPECT_EQ(errorNumberOf([&] { document->count(); }), 91);
}

}  // namespace
}  // namespace runtime
