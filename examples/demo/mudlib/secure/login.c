// The login: asks a name and a password, makes a player body for it and
// hands the connection to the body. A newcomer chooses a password; the body
// keeps its hash (crypt) in the player's save file, and every later login
// of the name must give the password again.

#define MAX_NAME 12
#define PLAYERS "/data/players/"
#define NO_ECHO 1

// Read from the player's save file (its other variables are skipped).
string name, password;
static string first_try; // a new password's first typing

void catch_tell(string text) { receive(text); }

void logon() {
    write("Welcome to the Orvex demo town.\nWhat is your name? ");
    input_to("got_name");
}

// Letters only, 2 to 12 of them.
int good_name(string text) {
    if (strlen(text) < 2 || strlen(text) > MAX_NAME)
        return 0;
    for (int i = 0; i < strlen(text); i++)
        if ((text[i] < 'a' || text[i] > 'z') && (text[i] < 'A' || text[i] > 'Z'))
            return 0;
    return 1;
}

string save_file() { return PLAYERS + lower_case(name); }

// new_password: the hash for the body to keep, or 0 to keep the saved one.
void enter(string new_password) {
    object body = clone_object(PLAYER);
    if (!exec(body, this_object())) {
        write("The town is closed to you.\n");
        destruct(body);
        destruct(this_object());
        return;
    }
    body->enter(name, new_password);
    destruct(this_object());
}

void got_name(string typed) {
    if (!good_name(typed)) {
        write("A name is 2 to " + MAX_NAME + " letters. What is your name? ");
        input_to("got_name");
        return;
    }
    if (find_player(typed)) {
        write("Someone of that name is here already. What is your name? ");
        input_to("got_name");
        return;
    }
    name = typed;
    password = 0;
    if (restore_object(save_file()) && password) {
        name = typed;
        write("Password: ");
        input_to("got_password", NO_ECHO);
        return;
    }
    write("Welcome, newcomer. Choose a password: ");
    input_to("new_password", NO_ECHO);
}

void got_password(string typed) {
    write("\n");
    if (crypt(typed, password) != password) {
        write("Wrong password.\n");
        destruct(this_object());
        return;
    }
    enter(0);
}

void new_password(string typed) {
    write("\n");
    if (strlen(typed) < 4) {
        write("A password has at least 4 characters. Choose a password: ");
        input_to("new_password", NO_ECHO);
        return;
    }
    first_try = typed;
    write("Type it again: ");
    input_to("confirm_password", NO_ECHO);
}

void confirm_password(string typed) {
    write("\n");
    if (typed != first_try) {
        first_try = 0;
        write("The two differ. Choose a password: ");
        input_to("new_password", NO_ECHO);
        return;
    }
    first_try = 0;
    enter(crypt(typed, 0));
}
