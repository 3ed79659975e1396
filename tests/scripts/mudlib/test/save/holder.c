// An object with a variable of every kind, saved and restored by the save
// area: its variables can be set and read from outside.

inherit "/test/save/base";
static inherit "/test/save/quiet";

class point {
    int x;
    int y;
}

int number;
float real;
string text;
mixed *list;
mapping map;
class point pt;
object thing;
static int hidden;
int zero;
float fzero;
mixed undef;

void fill() {
    set_base(7, 8);
    set_quiet(9);
    number = 42;
    real = 1.5;
    text = "a\"b\\c\nd";
    list = ({ 1, "two", ({ 3 }) });
    map = ([ "k": ({ 1 }) ]);
    pt = new(class point, x: 1, y: 2);
    thing = this_object();
    hidden = 5;
    zero = 0;
    fzero = 0.0;
}

void set_var(string name, mixed value) {
    switch (name) {
    case "number": number = value; break;
    case "real": real = value; break;
    case "text": text = value; break;
    case "list": list = value; break;
    case "map": map = value; break;
    case "zero": zero = value; break;
    case "hidden": hidden = value; break;
    case "quiet": set_quiet(value); break; // the static inherit's functions are protected
    }
}

// The variables by name, objects and classes shown by their save text.
mixed query_var(string name) {
    switch (name) {
    case "number": return number;
    case "real": return real;
    case "text": return text;
    case "list": return list;
    case "map": return map;
    case "pt": return save_variable(pt);
    case "pt_x": return pt ? pt->x : -1;
    case "thing": return thing;
    case "hidden": return hidden;
    case "quiet": return query_quiet();
    case "zero": return zero;
    case "fzero": return fzero;
    case "undef": return undef;
    }
    return "no such variable";
}

int save_to(string file, int zeros) { return save_object(file, zeros); }
int restore_from(string file, int noclear) { return restore_object(file, noclear); }
