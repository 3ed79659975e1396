// String building: 200,000 appends to one growing string.

int run(int k) {
    string s = "";
    int i;

    for (i = 0; i < 200000; i++)
        s += "abc";
    return strlen(s);
}
