// A shadow: its clones lay themselves over an object and answer for it.

string tag = "shadow";

void set_tag(string t) { tag = t; }
string name() { return tag; }

mixed start(object ob) { return shadow(ob, 1); }
void go(object env) { move_object(env); }
// The shadowed object asked from the shadow itself.
string name_of(object ob) { return ob->name(); }
