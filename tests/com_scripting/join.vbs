' Joins the running host by GetObject, with no CreateObject: exit status 0 when the host holds the
' data file named by the first argument, 1 when not, and the script's error when there is no host.
Dim app
Set app = GetObject(, "Kestrum.Application")
If app.DataDocumentCount = 1 And app.GetDataDocument(0).Path = WScript.Arguments(0) Then WScript.Quit 0
WScript.Quit 1
