' Creates the host by its ProgID, as the applets and any script do, with no /RegServer before:
' only what the installer registered. It opens the sample file from the host's folder as the
' correlation applet joins it (Directory & "\Employee data.sav"), prints what the host opened and
' ends the host. TypeName reads the type library that the installer registered with the host.
Set shell = CreateObject("WScript.Shell")
folder = shell.RegRead("HKCU\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin\Directory")
Set app = CreateObject("Kestrum.Application")
Set doc = app.OpenDataFile(folder & "\Employee data.sav")
WScript.Echo "opened " & doc.Path & "; data documents: " & app.DataDocumentCount
WScript.Echo "type " & TypeName(app)
app.ShutDown
