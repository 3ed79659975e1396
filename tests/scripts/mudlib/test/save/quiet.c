// Inherited by the holder as static: none of its variables are saved.

int quiet_value;

void set_quiet(int v) { quiet_value = v; }
int query_quiet() { return quiet_value; }
