// The object behind a binary-port connection: each read arrives as a buffer.
void logon() { receive("binary ready\n"); }
void process_input(buffer data) {
    receive(sprintf("%d bytes, first %d\n", sizeof(data), data[0]));
}
