// Conditions that only a programming error can break. They hold in every build: a broken one
// stops the program at once with the condition and its place, instead of going on with a
// state no user action can lead to, or showing a developer's text in the error box.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KIV_EXPECTS(condition)                                                                          \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                               \
        }                                                                                               \
    } while (0)
