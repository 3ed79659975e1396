// The object the shadow tests lay shadows over.

string name() { return "victim"; }
nomask string id() { return "victim id"; }
