// The host's objects as IDispatch, by the names of src/host/service/*.xml:
//
//   Application     OpenDataFile(path), NewOutputDocument(), OpenOutputFile(path),
//                   RunCommands(commands, wait), ShutDown(); and for scripts, the open documents:
//                   DataDocumentCount, GetDataDocument(index), OutputDocumentCount,
//                   GetOutputDocument(index), indexes from 0 in the order they were opened;
//                   DataDocuments, OutputDocuments (the same as collections)
//   DataDocument    WindowState, Left, Top, Width, Height, Visible (read and set), Path (read),
//                   Close()
//   OutputDocument  the same, Marked (read and set), Items(), SaveAs(path)
//   OutputItems     Count, GetItem(index), Item(index) (the default member), For Each
//   DataDocumentList, OutputDocumentList: Application.DataDocuments and .OutputDocuments, the
//                   open documents as collections, with the members of OutputItems
//   OutputItem      ItemType, Label (read), Selected (read and set), Activate(), Deactivate()
//   PivotTable      GetDataCells()
//   DataCells       RowCount, ColumnCount, SetCellHidden(row, column, hidden),
//                   GetCellHidden(row, column), GetCellText(row, column)
//
// Every call gives a new object for the same engine object; the rules are the host's (host/core),
// these objects convert COM's types and errors. An object may outlive what it stands for: after
// Close() every object of that document raises NoSuchObject, and a pivot table and its data cells
// do after Deactivate, as the bus's client raises for an object that left the bus.
#pragma once

#include "host/com/dispatch_object.h"

namespace host::com {

ComPtr<IDispatch> makeApplication(std::shared_ptr<HostContext> context);
// The one for the running object table (GetObject): it keeps the host only while a client holds it.
ComPtr<IDispatch> makeActiveApplication(std::shared_ptr<HostContext> context);

}  // namespace host::com
