// The object behind an ascii-port connection: one process_input per line.
// The line "die" destructs the object in the middle of a packet.
void logon() { receive("ascii ready\n"); }
void process_input(string line) {
    receive("line [" + line + "]\n");
    if (line == "die")
        destruct(this_object());
}
