// An object whose own program is thin: it configures what it inherits and
// then asks to be replaced by one of its inherits.

inherit "/test/rp/other";
inherit "/test/rp/base";

int c;

void create() {
    set(1, 2);
    x = 9;
    c = 3;
}
string who() { return "top"; }
int extra() { return c; }
void replace(string name) { replace_program(name); }
function made;
mixed try_pointer() { return catch(made = (: extra :)); }
mixed try_functional() { return catch(made = (: c :)); }
