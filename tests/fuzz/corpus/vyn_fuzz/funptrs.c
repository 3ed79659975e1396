// Function pointers of every kind, parameters up to $256, bound values,
// anonymous functions and spreads.
int scale = 3;
int twice(int x) { return 2 * x; }
mixed *all(mixed *args...) { return args; }

mixed pointers() {
    int k = 3;
    function f = (: twice :), g = (: $1 + $2 + $(k) :), h = (: sizeof :);
    function anon = function(int a, int b) { return a * b + scale; };
    mixed *args = allocate(256, (: $1 :));
    return ({ evaluate(f, 4), evaluate(g, 1, 2), evaluate(h, ({ 1 })), evaluate(anon, 2, 3),
              evaluate((: $256 :), args...), all(args[0..3]..., 5, ({ })...),
              (*f)(5), sort_array(({ 3, 1, 2 }), (: $1 - $2 :)) });
}

void create() {
    pointers();
}
