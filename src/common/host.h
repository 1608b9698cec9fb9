// The host's automation interface: the objects and operations that the applets use. Backends:
// the D-Bus client proxies (platform/dbus) and the recording host of the tests.
//
// Whole numbers are 32-bit signed, texts runtime::Text, flags bool. Every operation may raise a
// runtime::RuntimeError.
#pragma once

#include "runtime/object.h"
#include "runtime/text.h"

#include <cstdint>

namespace common {

using runtime::ObjectRef;
using runtime::Text;

// What data and output documents share: their window.
class Document : public runtime::Object {
public:
    virtual void SetWindowState(std::int32_t state) = 0;
    virtual void SetLeft(std::int32_t pixels) = 0;
    virtual void SetTop(std::int32_t pixels) = 0;
    virtual void SetWidth(std::int32_t pixels) = 0;
    virtual void SetHeight(std::int32_t pixels) = 0;
    virtual void SetVisible(bool visible) = 0;
};

class DataDocument : public Document {};

class DataCells : public runtime::Object {
public:
    virtual std::int32_t RowCount() = 0;
    virtual std::int32_t ColumnCount() = 0;
    virtual void SetCellHidden(std::int32_t row, std::int32_t column, bool hidden) = 0;
};

class PivotTable : public runtime::Object {
public:
    virtual ObjectRef<DataCells> GetDataCells() = 0;
};

class OutputItem : public runtime::Object {
public:
    virtual std::int32_t ItemType() = 0;
    virtual Text Label() = 0;
    virtual void SetSelected(bool selected) = 0;
    // The item opened for editing; for a pivot table, an object that is a PivotTable.
    virtual ObjectRef<runtime::Object> Activate() = 0;
    virtual void Deactivate() = 0;
};

class OutputItems : public runtime::Object {
public:
    virtual std::int32_t Count() = 0;
    virtual ObjectRef<OutputItem> GetItem(std::int32_t index) = 0;
};

class OutputDocument : public Document {
public:
    virtual void SetMarked(bool marked) = 0;
    virtual ObjectRef<OutputItems> Items() = 0;
};

class HostApplication : public runtime::Object {
public:
    virtual ObjectRef<DataDocument> OpenDataFile(const Text& path) = 0;
    virtual ObjectRef<OutputDocument> NewOutputDocument() = 0;
    virtual ObjectRef<OutputDocument> OpenOutputFile(const Text& path) = 0;
    virtual void RunCommands(const Text& commands, bool wait) = 0;
    virtual void ShutDown() = 0;
};

// Item type code of a pivot table.
inline constexpr std::int32_t itemTypePivotTable = 5;

// The ProgID from which both applets create the host application object.
inline constexpr char hostProgId[] = "Kestrum.Application";

}  // namespace common
