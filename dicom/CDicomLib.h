#pragma once

// The library object. Its counterpart on the original platform started the socket and drawing
// libraries for the whole program; on Linux nothing needs starting or stopping, so it does no work.
// It is kept so that start-up code has one place for library-wide initialisation.
class CDicomLib
{
public:
    CDicomLib() = default;
    virtual ~CDicomLib() = default;

    CDicomLib(const CDicomLib&) = delete;
    CDicomLib& operator=(const CDicomLib&) = delete;
};
