// Preloaded: text written with no command giver goes to the console, where
// control characters must arrive escaped.
void create() {
    write("console check \x1b[31mred\x1b[0m\n");
}
