// The town square, where everyone arrives. Its weather turns every few
// minutes, on a call-out that schedules the next turn.
inherit ROOM;

#define WEATHER_PERIOD 150 // seconds

string *weathers = ({ "The sun comes out over the square.",
                      "Clouds gather over the clock tower.",
                      "A light rain patters on the cobbles.",
                      "The rain stops; the fountain glitters." });
int weather;

void turn_weather() {
    announce(weathers[weather]);
    weather = (weather + 1) % sizeof(weathers);
    call_out("turn_weather", WEATHER_PERIOD);
}

void create() {
    object lantern;
    set_short("Town square");
    set_long("The cobbled square at the heart of the town. A clock tower rises\n"
             "over the fountain in the middle.\n");
    add_exit("north", TOWN "market");
    add_exit("east", TOWN "tower");
    lantern = clone_object(OBJECT);
    lantern->set_name("lantern");
    lantern->set_adjectives(({ "brass" }));
    lantern->set_short("a brass lantern");
    lantern->move(this_object());
    clone_object(TOWN "cat")->move(this_object());
    call_out("turn_weather", WEATHER_PERIOD);
}
