// A shadow that would hide a nomask function of its victim.

string id() { return "shadowed id"; }
mixed start(object ob) { return shadow(ob, 1); }
