// One variable, estimated over the blueprint and its clones together.

int n;
