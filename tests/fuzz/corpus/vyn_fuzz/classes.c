// Classes, members and inheritance (base.c of the harness).
inherit "base";

class point {
    int x;
    int y;
    mixed *tags;
}

mixed classes() {
    class point p = new(class point, x: 1, y: 2);
    class pair q = make_pair(p, ({ p }));
    p->tags = ({ "a" });
    p->tags += ({ p->x + p->y });
    p->x++;
    return ({ p->x, q->left, bump(), pick(1), pick(9, "none"), ::bump(), base::pick(0) });
}

void create() {
    classes();
}
