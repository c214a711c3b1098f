#pragma once

// The exchange lists of the rank filters' selection networks, apart so that the tests can run
// them on other value types than the filters do.

// The exchanges of a selection network that leaves element 12 of 25 values sorted at place 12
// (99 exchanges). S(a, b) puts the smaller of the two values at a and the larger at b. By the 0-1
// principle the network is right for all values when it is for every input of zeros and ones;
// the tests run it on all 2^25 of them.
#define ORLINVIEW_SELECT25(S) \
    S(0, 1) S(3, 4) S(2, 4) S(2, 3) S(6, 7) S(5, 7) S(5, 6) S(9, 10) \
    S(8, 10) S(8, 9) S(12, 13) S(11, 13) S(11, 12) S(15, 16) S(14, 16) S(14, 15) \
    S(18, 19) S(17, 19) S(17, 18) S(21, 22) S(20, 22) S(20, 21) S(23, 24) S(2, 5) \
    S(3, 6) S(0, 6) S(0, 3) S(4, 7) S(1, 7) S(1, 4) S(11, 14) S(8, 14) \
    S(8, 11) S(12, 15) S(9, 15) S(9, 12) S(13, 16) S(10, 16) S(10, 13) S(20, 23) \
    S(17, 23) S(17, 20) S(21, 24) S(18, 24) S(18, 21) S(19, 22) S(8, 17) S(9, 18) \
    S(0, 18) S(0, 9) S(10, 19) S(1, 19) S(1, 10) S(11, 20) S(2, 20) S(2, 11) \
    S(12, 21) S(3, 21) S(3, 12) S(13, 22) S(4, 22) S(4, 13) S(14, 23) S(5, 23) \
    S(5, 14) S(15, 24) S(6, 24) S(6, 15) S(7, 16) S(7, 19) S(13, 21) S(15, 23) \
    S(7, 13) S(7, 15) S(1, 9) S(3, 11) S(5, 17) S(11, 17) S(9, 17) S(4, 10) \
    S(6, 12) S(7, 14) S(4, 6) S(4, 7) S(12, 14) S(10, 14) S(6, 7) S(10, 12) \
    S(6, 10) S(6, 17) S(12, 17) S(7, 17) S(7, 10) S(12, 18) S(7, 12) S(10, 18) \
    S(12, 20) S(10, 20) S(10, 12)
