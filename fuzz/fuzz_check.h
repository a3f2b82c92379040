/*
 * Gives the fuzz target a check that prints the failed condition with its place to stderr, then
 * aborts.
 */
#pragma once
// A failed invariant is a crash libFuzzer keeps as an artifact.
#include <cstdio>
#include <cstdlib>

// Unlike assert, it stays active under NDEBUG; the do/while makes it one statement, so an unbraced
// if/else still parses.
#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                               \
        }                                                                               \
    } while (false)
