// Enumerates the items of the host's only output document with JScript's Enumerator: exit status
// 7 when it gives "type:label|" of each in the order of the first argument, 1 when not (and 0
// when it stops at an error, as Wine's cscript ends then).
var app = new ActiveXObject("Kestrum.Application");
var items = app.OutputDocuments(0).Items();
var seen = "";
for (var e = new Enumerator(items); !e.atEnd(); e.moveNext())
    seen += e.item().ItemType + ":" + e.item().Label + "|";
WScript.Quit(seen == WScript.Arguments(0) ? 7 : 1);
