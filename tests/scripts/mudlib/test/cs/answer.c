// Answers who() with the name its clones are given; the site tests call it
// from one call site again and again.

string tag = "answer";

void set_tag(string t) { tag = t; }
string who() { return tag; }
