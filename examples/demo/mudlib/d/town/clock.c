// The clock in the tower over the square: it strikes once a minute.

#define BEATS_PER_MINUTE 30 // a heart beat every 2 seconds

int strikes;

void create() {
    set_heart_beat(BEATS_PER_MINUTE);
    announce("The town clock starts ticking over " + (TOWN "square")->query_short() + ".");
}

void heart_beat() {
    strikes++;
    announce("The clock in the tower strikes (" + strikes + ").");
}

int query_strikes() { return strikes; }
