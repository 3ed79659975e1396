// catch as a statement, an operand and an argument, nested, with errors
// and returns inside.
int zero;

mixed *pair(mixed a, mixed b) {
    return ({ a, b });
}

string operand() {
    int x;
    return "result: " + catch { x = 1; } + "|" + catch { x = 1 / zero; };
}

mixed argument() {
    return pair("name", catch { zero = 10 / zero; });
}

string nested() {
    string inner;
    string outer = "a" + catch {
        inner = "b" + catch { zero = 1 / zero; };
        zero = 2 / zero;
    };
    return outer + inner;
}

int early() {
    foreach (int x in ({ 1, 2, 3 }))
        catch {
            if (x == 2)
                return x * 7;
        };
    return 0;
}

void create() {
    mixed x = 5, y;
    catch(y = ({ ({ 1, 2 })..., x... }));
    y = ({ operand(), argument(), nested(), early() });
}
