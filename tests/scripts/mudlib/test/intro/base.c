// The inherited half of /test/intro/leaf: two variables and a function,
// whose argument types are not kept (leaf keeps its own).
#pragma no_save_types

int b1;
private string b2;

int base_fun(int x) { return x + b1; }
