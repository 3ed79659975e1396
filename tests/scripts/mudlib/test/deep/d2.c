// Link 2 of a chain of nine inherits.
inherit "/test/deep/d3";
