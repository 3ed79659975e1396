// Destructed while something still holds it.
