// The login object: asks a name and a password (not echoed), then hands the
// connection to a new player object.

string name;
mixed *term = ({ 0, 0, 0 });

void catch_tell(string text) { receive(text); }

void logon() {
    write("Welcome to the test world.\nName: ");
    input_to("got_name");
}

void got_name(string text) {
    if (text == "") {
        write("Name: ");
        input_to("got_name");
        return;
    }
    name = text;
    write("Password: ");
    input_to("got_password", 1, name);
}

void got_password(string password, string who) {
    object player;
    write("\n");
    if (password != "secret") {
        write("Wrong password.\nName: ");
        input_to("got_name");
        return;
    }
    player = clone_object("/obj/player");
    if (!exec(player, this_object())) {
        write("exec refused\n");
        destruct(player);
        input_to("got_name");
        return;
    }
    player->start(who, term);
    destruct(this_object());
}

// Telnet subnegotiations arrive while the login object holds the
// connection; a terminal called "evil" is thrown out at once.
void terminal_type(string type) {
    term[0] = type;
    if (type == "evil")
        destruct(this_object());
}
void window_size(int width, int height) {
    term[1] = width;
    term[2] = height;
}
