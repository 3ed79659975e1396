// A named object that runs the finding efuns as itself, so that a test sees
// what they give this object; it can hide itself and become a named living.

string name;

// A living name given makes the object living, with that name unless it is
// empty (in create, so that the command giver is restored afterwards).
void create(string n, string living_name) {
    name = n;
    if (!living_name)
        return;
    enable_commands();
    if (living_name != "")
        set_living_name(living_name);
}
int id(string s) { return s == name; }
string query_name() { return name; }

void hide(int flag) { set_hide(flag); }
void go_quiet() { disable_commands(); }
void move(mixed dest) { move_object(dest); }

object find(string file) { return find_object(file); }
object load(string file) { return load_object(file); }
object env(object ob) { return environment(ob); }
object first(mixed ob) { return first_inventory(ob); }
object next(object ob) { return next_inventory(ob); }
object next_of_self() { return next_inventory(); }
object present_in(mixed *what_and_where) { return present(what_and_where[0], what_and_where[1]); }
object present_near(mixed what) { return present(what); }
object *livings() { return named_livings(); }

// environment() once this object is destructed: the error it raises.
string env_when_destructed() {
    destruct(this_object());
    return catch(environment());
}

int swap_caller(object caller) {
    swap(caller);
    return 1;
}
