// A second object for the call-out tests: its own call-outs, and its view
// of another object's.

void tick() { }

int find(int handle) { return find_call_out(handle); }
int remove(int handle) { return remove_call_out(handle); }
int find_name(string name) { return find_call_out(name); }

int schedule_two() {
    int n;
    call_out("tick", 5);
    call_out("tick", 6);
    foreach (mixed *entry in call_out_info())
        if (entry[0] == this_object())
            n++;
    return n;
}

int remove_all() { return remove_call_out(); }

// A call that reports back; this object is destructed before it falls due.
void report(object to) { to->record("a destructed object's call ran"); }
void schedule_report(object to) { call_out("report", 0, to); }

int schedule_after_destruct() {
    destruct(this_object());
    return call_out("tick", 1);
}
