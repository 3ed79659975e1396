// The object behind a MUD-port connection: every framed value arrives in
// process_input; the answer goes back as text.
void logon() { receive("peer ready\n"); }
void process_input(mixed value) { receive(sprintf("got %O\n", value)); }
