// A shadow that answers who() for the object it lies over.

string who() { return "shade"; }
mixed start(object ob) { return shadow(ob, 1); }
