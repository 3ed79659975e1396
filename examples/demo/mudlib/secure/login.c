// The login: asks a newcomer's name, makes a player body for it, hands the
// connection to the body and puts it in the town square.

#define MAX_NAME 12

void catch_tell(string text) { receive(text); }

void logon() {
    write("Welcome to the Orvex demo town.\nWhat is your name? ");
    input_to("got_name");
}

// Letters only, 2 to 12 of them.
int good_name(string name) {
    if (strlen(name) < 2 || strlen(name) > MAX_NAME)
        return 0;
    for (int i = 0; i < strlen(name); i++)
        if ((name[i] < 'a' || name[i] > 'z') && (name[i] < 'A' || name[i] > 'Z'))
            return 0;
    return 1;
}

void got_name(string name) {
    object body;
    if (!good_name(name)) {
        write("A name is 2 to " + MAX_NAME + " letters. What is your name? ");
        input_to("got_name");
        return;
    }
    if (find_player(name)) {
        write("Someone of that name is here already. What is your name? ");
        input_to("got_name");
        return;
    }
    body = clone_object(PLAYER);
    if (!exec(body, this_object())) {
        write("The town is closed to you.\n");
        destruct(body);
        destruct(this_object());
        return;
    }
    body->enter(name);
    destruct(this_object());
}
