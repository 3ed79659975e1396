// Simulated efuns of the demo world: functions every object may call as if
// they were built in.

// A line of news on the driver's console (and, later, to the players).
void announce(string text) {
    write("[demo] " + text + "\n");
}
