#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The colour table of an image block: 4 bytes an entry (red, green, blue, 0). Copies share one
// table, so the frames of a file can hold one 16-bit table of 256 KiB between them rather than one
// each. Reads never copy; a write (Edit, assign) first gives this holder a table of its own, so a
// change to one image's palette never reaches another image.
class MCPalette
{
public:
    using const_iterator = std::vector<std::uint8_t>::const_iterator;

    MCPalette() = default;
    MCPalette(std::vector<std::uint8_t> bytes);  // NOLINT: a table of bytes reads as a palette

    std::size_t size() const { return table_ ? table_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* data() const { return table_ ? table_->data() : nullptr; }
    const std::uint8_t& operator[](std::size_t i) const { return (*table_)[i]; }
    const_iterator begin() const { return Bytes().begin(); }
    const_iterator end() const { return Bytes().end(); }
    const std::vector<std::uint8_t>& Bytes() const;

    // The table to write into, this holder's alone from now on (copied when it was shared).
    std::vector<std::uint8_t>& Edit();
    // count bytes of value, in a table of this holder's own.
    void assign(std::size_t count, std::uint8_t value);

    // Whether other and this hold the very same table (not merely equal bytes).
    bool SharesWith(const MCPalette& other) const { return table_ && table_ == other.table_; }

    friend bool operator==(const MCPalette& a, const MCPalette& b) { return a.Bytes() == b.Bytes(); }
    friend bool operator==(const MCPalette& a, const std::vector<std::uint8_t>& b) { return a.Bytes() == b; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> table_;
};
