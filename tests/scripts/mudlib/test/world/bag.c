// The smallest container: it moves where it is told.

void move(object dest) { move_object(dest); }
