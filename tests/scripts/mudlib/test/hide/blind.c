// A viewer that the master's valid_hide refuses: it may not hide, and it sees
// no hidden object.
inherit "/test/hide/viewer";
