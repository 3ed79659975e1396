// The inherited part of the swapped object.

int base_count = 40;

int bump() { return ++base_count; }
