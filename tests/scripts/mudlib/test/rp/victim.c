// The object that the shadow of the replacement tests shadows.

string who() { return "victim"; }
