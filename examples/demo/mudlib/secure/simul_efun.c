// Simulated efuns of the demo world: functions every object may call as if
// they were built in.

// A line of news on the driver's console (and, later, to the players).
void announce(string text) {
    write("[demo] " + text + "\n");
}

// The lines that list things by their short descriptions, two spaces in:
// equal ones once, with their number and in the plural.
string list_shorts(string *shorts) {
    mapping count = ([ ]);
    string *order = ({ });
    string s = "";
    foreach (string short_desc in shorts) {
        if (!count[short_desc])
            order += ({ short_desc });
        count[short_desc]++;
    }
    foreach (string short_desc in order)
        s += "  " + (count[short_desc] == 1 ? short_desc
                     : count[short_desc] + " " + pluralize(short_desc)) + "\n";
    return s;
}
