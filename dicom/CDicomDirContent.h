#pragma once

class CDicomHeader;

// Common base of the four levels of a directory tree: the level's directory record, when the tree
// was read from a DICOMDIR. Who owns the record depends on the level (see the level classes).
class CDicomDirContent
{
public:
    explicit CDicomDirContent(CDicomHeader* record = nullptr) : m_record(record) {}

    CDicomHeader* GetRecord() const { return m_record; }

protected:
    CDicomHeader* m_record = nullptr;
};
