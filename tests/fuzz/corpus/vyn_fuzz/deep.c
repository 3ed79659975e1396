// Deep values built in a loop and released.
mixed deep(int n) {
    mixed a = 0, m = 0;
    for (int i = 0; i < n; i++) {
        a = ({ a });
        m = ([ "in": m ]);
    }
    return sprintf("%O", a) + sprintf("%O", m);
}

void create() {
    deep(2000);
}
