// Sets its heart beat when asked; it has no heart_beat function.

void enable(int interval) { set_heart_beat(interval); }
