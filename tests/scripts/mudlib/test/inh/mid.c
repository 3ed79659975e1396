/* Adds the second mark to the trail and wraps the inherited who(), giving "mid<base". */
inherit "/test/inh/base";

int mid_mark = note("mid");

string who() { return "mid<" + ::who(); }
string mid_only() { return "from mid"; }
