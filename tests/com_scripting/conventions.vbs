' What a script expects of the host as an automation server, through Wine's cscript: For Each
' over the collections in order, the default member, TypeName from the type library, and a
' second script (JScript, enumerate.js) joining the host that this one started. GetObject is
' checked by active_object_test: Wine's VBScript has only GetObject(path).
' Prints one line a check, "ok ..." or "FAIL ...", and last "all N checks passed" when none failed
' (Wine's cscript exits with 0 even when the script stops at an error, so the test reads that line).
Option Explicit
Dim failures, checks, shell, folder, app, data, doc, items, item, index, labels, expected, status
failures = 0
checks = 0

Sub Check(name, passed, detail)
    checks = checks + 1
    If passed Then
        WScript.Echo "ok " & name
    Else
        WScript.Echo "FAIL " & name & ": " & detail
        failures = failures + 1
    End If
End Sub

Set shell = CreateObject("WScript.Shell")
folder = shell.RegRead("HKCU\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin\Directory")
Set app = CreateObject("Kestrum.Application")
Set data = app.OpenDataFile(folder & "\Employee data.sav")
Set doc = app.NewOutputDocument()
app.RunCommands "CORRELATIONS /VARIABLES=salary salbegin jobtime /PRINT=TWOTAIL NOSIG /MISSING=PAIRWISE .", True
Set items = doc.Items()

' For Each visits every item, in the order of GetItem.
expected = ""
For index = 0 To items.Count - 1
    expected = expected & items.GetItem(index).ItemType & ":" & items.GetItem(index).Label & "|"
Next
labels = ""
For Each item In items
    labels = labels & item.ItemType & ":" & item.Label & "|"
Next
Check "for each visits every item in order", labels = expected And items.Count >= 4, labels & " <> " & expected

' The default member: items(i) is items.GetItem(i), and items.Item(i) too.
labels = ""
For index = 0 To items.Count - 1
    labels = labels & items(index).ItemType & ":" & items(index).Label & "|"
Next
Check "items(i) equals GetItem(i)", labels = expected, labels & " <> " & expected
Check "Item(i) equals GetItem(i)", items.Item(items.Count - 1).Label = items.GetItem(items.Count - 1).Label, ""

' An index out of range is the host's error, through the default member as through GetItem.
On Error Resume Next
Set item = items(items.Count)
status = Err.Number
On Error GoTo 0
Check "items(Count) is the host's out-of-range error", status <> 0, "no error"

' The documents as collections.
labels = ""
For Each item In app.OutputDocuments
    labels = labels & item.Items().Count & "|"
Next
Check "for each over OutputDocuments", labels = items.Count & "|", labels
labels = ""
For Each item In app.DataDocuments
    labels = labels & item.Path & "|"
Next
Check "for each over DataDocuments", labels = data.Path & "|", labels
Check "DataDocuments(0) is GetDataDocument(0)", app.DataDocuments(0).Path = app.GetDataDocument(0).Path, ""
Check "DataDocuments.Count", app.DataDocuments.Count = app.DataDocumentCount, app.DataDocuments.Count

' TypeName reads the name of the object's interface from the type library.
Check "TypeName(app)", TypeName(app) = "Application", TypeName(app)
Check "TypeName(data)", TypeName(data) = "DataDocument", TypeName(data)
Check "TypeName(doc)", TypeName(doc) = "OutputDocument", TypeName(doc)
Check "TypeName(items)", TypeName(items) = "OutputItems", TypeName(items)
Check "TypeName(item)", TypeName(items(0)) = "OutputItem", TypeName(items(0))
Check "TypeName(OutputDocuments)", TypeName(app.OutputDocuments) = "OutputDocumentList", TypeName(app.OutputDocuments)

' A second script, in JScript, joins this host and enumerates the items with new Enumerator. It
' ends with 7 on success: Wine's cscript ends with 0 when a script stops at an error.
status = shell.Run("cscript //nologo """ & Replace(WScript.ScriptFullName, "conventions.vbs", "enumerate.js") & """ """ & _
                   expected & """", 0, True)
Check "JScript Enumerator over Items", status = 7, "enumerate.js exit status " & status

app.ShutDown
If failures = 0 Then WScript.Echo "all " & checks & " checks passed"
WScript.Quit failures
