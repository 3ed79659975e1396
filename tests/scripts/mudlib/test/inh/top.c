/* Adds the third mark and the outermost who(), which gives "top<mid<base". */
inherit "/test/inh/mid";

int top_mark = note("top");

string who() { return "top<" + ::who(); }
