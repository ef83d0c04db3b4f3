// The program's main, under another name, for the tests that run it in
// their own process.
#define main classstats_main
#include "a.cpp"
