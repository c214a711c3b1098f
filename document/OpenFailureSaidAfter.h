#pragma once
// A DICOM file that holds no frame makes the series loader say "Unknown file format". A route
// that says in its own words why a file did not open (the command line, File > Open, a drop, the
// recent files, the browser, a revert, printing) makes one of these around its open, so that the
// user reads one message, its own; a route that says nothing after keeps the loader's message.

class OpenFailureSaidAfter
{
public:
    OpenFailureSaidAfter();
    ~OpenFailureSaidAfter();
    OpenFailureSaidAfter(const OpenFailureSaidAfter&) = delete;
    OpenFailureSaidAfter& operator=(const OpenFailureSaidAfter&) = delete;

    // Whether one lives on this thread.
    static bool Active();
};
