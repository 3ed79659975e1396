// A mouse that lives hidden in the clock tower: nobody sees it, finds it or
// lists it among the living, but now and then the tower hears it squeak.
inherit LIVING;

#define BEATS_PER_SQUEAK 20

int beats;

void create() {
    if (!clonep())
        return; // only the mouse in the tower hides and takes the name
    set_name("mouse");
    set_living_name("mouse");
    enable_commands();
    set_hide(1);
    set_heart_beat(1);
}

string query_short() { return "a grey mouse"; }
void move(object dest) { move_object(dest); }

void heart_beat() {
    object env = environment();
    if (++beats % BEATS_PER_SQUEAK || !env)
        return;
    tell_room(env, "Something squeaks behind the gears.\n", ({ this_object() }));
}
