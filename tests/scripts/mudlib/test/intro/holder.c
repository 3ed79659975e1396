// Variables holding values of every kind, for memory_summary; nothing else
// holds them, so their reference counts are known.

class two {
    int a;
    int b;
}

mixed number, text, list, shared_a, shared_b, buf, map, deep, shallow;
mixed local_fp, bound_fp, functional_fp, efun_fp, instance;

void fill_cycle();

void fill() {
    mixed x, d;

    number = 5;
    text = sprintf("%s", "abcd");
    list = allocate(2);
    x = allocate(1);
    shared_a = ({ x, x });
    x = 0;
    buf = allocate_buffer(5);
    map = ([ 1: 2 ]);
    // Nested 150 levels: below 100 levels nothing counts.
    for (int i = 0; i < 150; i++)
        d = ({ d });
    deep = d;
    d = 0;
    shallow = allocate(1);
    local_fp = (: fill :);
    bound_fp = (: fill_cycle, 1 :);
    functional_fp = (: $1 :);
    efun_fp = (: sizeof :);
    instance = new(class two);
}

// An array that holds itself twice: 2^100 paths to the level limit.
void fill_cycle() {
    mixed a = ({ 0, 0 });
    a[0] = a;
    a[1] = a;
    shared_b = a;
}

void clear_cycle() {
    shared_b[0] = 0;
    shared_b[1] = 0;
    shared_b = 0;
}
