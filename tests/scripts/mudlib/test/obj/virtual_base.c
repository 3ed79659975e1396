// What the master's compile_object makes a virtual object from.

string path;
int clone;
mixed *args;

void setup(string p, int c, mixed *a) {
    path = p;
    clone = c;
    args = a;
}

string query_path() { return path; }
int query_clone() { return clone; }
mixed query_arg(int i) { return args[i]; }
