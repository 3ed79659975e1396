// Parse nodes: the node record that the lexer's function-pointer contexts
// need (stand-in until parse trees are built; the full header replaces it).
#pragma once

#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;

union parse_value {
    int32_t number;
    float real;
    parse_node_t *expr;
};

struct parse_node_s {
    int32_t kind; // node kind; in a list head, the number of elements
    int32_t line;
    uint8_t type;
    union parse_value v, l, r;
};

parse_node_t *new_node_no_line();
