// Arrays, mappings and strings: literals, indexing, ranges, the array
// operators and assignments through indices.
mixed containers() {
    mixed *a = ({ 1, "two", ({ 3 }), ([ 4: 5 ]), 6.5 });
    mapping m = ([ "k": ({ 1, 2 }), 3: "three" ]);
    string s = "hello, world";
    a[1] = "TWO";
    a[<1] = 7;
    a[0..1] = ({ 9 });
    m["k"][0] = 10;
    m[({})] = 1;
    s[0] = 'H';
    s[1..2] = "EE";
    a += ({ s[2..], s[<3..<1], s[5..1] });
    a -= ({ 9 });
    a = a & ({ 7, 10 }) | ({ 11 });
    return ({ a, m, s, sizeof(a), m[3], a[2..0], allocate(3, (: $1 * 2 :)) });
}

void create() {
    containers();
}
