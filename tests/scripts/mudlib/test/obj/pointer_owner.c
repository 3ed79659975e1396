// Makes function pointers that this object owns, for the tests of what
// functionp says once the owner is destructed.

function functional() {
    return (: 1 :);
}
